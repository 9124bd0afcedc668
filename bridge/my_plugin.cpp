#include "my_plugin.h"

#include <cstring>
#include <new>

#include "char_text.h"
#include "named_values.h"
#include "plugin_identity.h"
#include "port_parameters.h"
#include "wrapper_config.h"

namespace {

// The host's rate as LADSPA takes it: the whole part, 0 for nonsense.
unsigned int TruncatedRate(float rate) {
    if (!(rate >= 0.0f))
        return 0;
    if (rate >= 4294967296.0f)
        return UINT32_MAX;
    return static_cast<unsigned int>(rate);
}

// LADSPA has no latency field; plug-ins report it on a control output that
// hosts find by this name.
bool IsLatencyName(const char* name) {
    if (name[0] == '_')
        ++name;
    const char* const expected = "latency";
    size_t i = 0;
    for (; expected[i] != '\0'; ++i)
        if (KToLower(static_cast<unsigned char>(name[i])) != expected[i])
            return false;
    return name[i] == '\0';
}

// A latency in whole samples, the whole part as LADSPA hosts take it (4006.5
// is 4006); nothing negative or not a number reaches the host.
int32_t KWholeSamples(float samples) {
    if (!(samples > 0.0f))
        return 0;
    if (samples >= 1073741824.0f)
        return 1073741824;
    return static_cast<int32_t>(samples);
}

// What a LADSPA host runs a new instance with to learn its latency (Ardour
// does so): one zeroed buffer of this many frames on every audio port.
constexpr unsigned int kLatencyRunFrames = 1024;

// A key per control input: odd, so that a change of any one value always
// changes the digest.
uint64_t ControlKey(uint32_t k) {
    uint64_t x = (uint64_t{k} + 1) * 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return (x ^ (x >> 31)) | 1u;
}

// The control inputs' bits in one word, so that an instance tells a change
// since activate without a copy of every value: one value changed always
// shows, several at once fail to with odds of 2^-64.
uint64_t ControlsDigest(const float* values, uint32_t count) {
    uint64_t digest = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &values[k], sizeof bits);
        digest += uint64_t{bits} * ControlKey(k);
    }
    return digest;
}

}  // namespace

KVstPlugin* KCreatePlugin() { return new (std::nothrow) myPlugin; }

myPlugin::~myPlugin() {
    releaseSharedParameters();
    delete[] controlValues;
    delete dssi;
}

void myPlugin::on_plugin_create() {
    // Needed only here: its text and tokens go when the library is loaded.
    KWrapperConfig config;
    config.readBesideModule();
    ladspaLibrary.load(config.libraryPath);
    if (config.isDssi) {
        if (!loadDssi(config))
            return;
    } else if (config.hasIndex) {
        ladspaLibrary.initDescriptor(static_cast<unsigned int>(config.descriptorIndex));
    }
    if (!ladspaLibrary.initPorts())
        return;
    if (!buildParameters(config)) {
        // Without every port connected the plug-in must never run.
        ladspaLibrary.releasePorts();
        return;
    }

    const LADSPA_Descriptor& descriptor = *ladspaLibrary.descriptor;
    if (descriptor.Name != nullptr) {
        effectName = descriptor.Name;
        productString = descriptor.Name;
    }
    if (descriptor.Maker != nullptr)
        vendorString = descriptor.Maker;
    // The configuration's text goes with it; the name is kept.
    if (config.effectName[0] != '\0') {
        KCopyText(effectNameText, sizeof effectNameText, config.effectName);
        effectName = effectNameText;
    }
    for (uint32_t k = 0; k < ladspaLibrary.numControlOutputs && latencyOutput < 0; ++k)
        if (IsLatencyName(ladspaLibrary.ports[ladspaLibrary.controlOutputPorts[k]].name))
            latencyOutput = static_cast<int32_t>(k);
    ladspaLibrary.beforeFirstRun = [](void* self) { static_cast<myPlugin*>(self)->settleFirstRun(); };
    ladspaLibrary.firstRunOwner = this;
    numInputs = static_cast<int32_t>(ladspaLibrary.numAudioInputs);
    numOutputs = static_cast<int32_t>(ladspaLibrary.numAudioOutputs);
    uniqueId = KPluginUniqueId(descriptor);
    savesState = true;
    if (dssi != nullptr) {
        setUpDssi();
        findGui(config.libraryPath);
        joinGroup();
    }
}

// unload() first cleans up an instance that exists (only after the first
// resume), deactivating it before, as LADSPA requires.
void myPlugin::on_plugin_destroy() {
    // The GUI and its thread first: they reach into the instance.
    endEditor();
    // Before the library goes: the shared parameters' key and names are in it.
    releaseSharedParameters();
    ladspaLibrary.unload();
}

// Creates the instance at the host's rate, or tries again at the next
// mains-on when the plug-in gives none.
void myPlugin::createInstance() {
    const unsigned int rate = TruncatedRate(sampleRate);
    rateScale.store(static_cast<float>(rate), std::memory_order_relaxed);
    placeRateDefaults();
    // What the host set, before any port is connected and before activate:
    // some plug-ins read a control when it is connected, many in activate.
    writeHostValues(static_cast<float>(rate));
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    // An instance at the old rate goes first (deactivated, cleaned up); a
    // DSSI one only once the new one exists, since some (FluidSynth-DSSI)
    // free what their instances share with the last one and crash in the
    // next instantiate.
    if (dssi != nullptr)
        ladspaLibrary.instantiateReplacing(rate);
    else
        ladspaLibrary.instantiate(rate);
    instanceRate = ladspaLibrary.isInstantiated ? rate : 0;
    for (uint32_t k = 0; k < inputs; ++k)
        ladspaLibrary.connect_port(static_cast<unsigned int>(ladspaLibrary.controlInputPorts[k]),
                                   &controlValues[k]);
    for (uint32_t k = 0; k < ladspaLibrary.numControlOutputs; ++k)
        ladspaLibrary.connect_port(static_cast<unsigned int>(ladspaLibrary.controlOutputPorts[k]),
                                   &controlValues[inputs + k]);
    if (dssi != nullptr)
        dssiInstanceMade();
    // The rate scale changed: rebuild the audio thread's map, and deliver
    // every parameter at the next block.
    refreshParameterMap();
}

void myPlugin::activateForHost(bool created) {
    activatedControls = ControlsDigest(controlValues, ladspaLibrary.numControlInputs);
    ladspaLibrary.activate();
    if (latencyOutput < 0)
        return;
    // Many plug-ins write their latency only in run: a host that reads
    // initialDelay when the mains-on returns needs it by then.
    if (created)
        runForLatency();
    noteLatency();
}

// As Ardour's own LADSPA hosting runs each new instance: the control ports
// as they are, one zeroed buffer as every audio input and output, then
// deactivate and activate, so that the plug-in starts as if it had not run.
// The audio ports point into this frame afterwards; deactivate forgot their
// connections, so the next block connects them before it runs.
void myPlugin::runForLatency() {
    float zeros[kLatencyRunFrames] = {};
    KLadspa& lib = ladspaLibrary;
    for (uint32_t k = 0; k < lib.numAudioInputs; ++k)
        lib.connect_port(static_cast<unsigned int>(lib.audioInputPorts[k]), zeros);
    for (uint32_t k = 0; k < lib.numAudioOutputs; ++k)
        lib.connect_port(static_cast<unsigned int>(lib.audioOutputPorts[k]), zeros);
    lib.run(kLatencyRunFrames);
    lib.deactivate();
    lib.activate();
}

// A host may set values after the mains-on and before the first block
// (Audacity does): a plug-in that reads them in activate or connect_port
// would run with what it saw before. When the block's delivery changed a
// control input, the instance is deactivated, its control inputs connected
// again and it is activated (and run for its latency) anew, once.
//
// This is the one place where the audio thread calls activate and
// deactivate, and a plug-in's activate may allocate; it happens only in the
// first block after a mains-on, and only when the host set a value in
// between that a LADSPA host would have set before activate.
void myPlugin::settleFirstRun() {
    KLadspa& lib = ladspaLibrary;
    if (ControlsDigest(controlValues, lib.numControlInputs) == activatedControls)
        return;
    lib.deactivate();
    for (uint32_t k = 0; k < lib.numControlInputs; ++k)
        lib.connect_port(static_cast<unsigned int>(lib.controlInputPorts[k]), &controlValues[k]);
    lib.activate();
    if (latencyOutput >= 0)
        runForLatency();
}

// LADSPA has no latency call: plug-ins write it into the latency output in
// activate or run, so it is read from the host's own instance then, and the
// dispatcher tells the host from a request thread.
void myPlugin::noteLatency() {
    const float latency =
        controlValues[ladspaLibrary.numControlInputs + static_cast<uint32_t>(latencyOutput)];
    if (latency != reportedLatency) {
        reportedLatency = latency;
        reportInitialDelay(KWholeSamples(latency));
    }
}

void myPlugin::on_plugin_stateChange(unsigned int code) {
    // A GUI's configure() waits until the instance is made or switched.
    if (dssi != nullptr && (code == kStateResume || code == kStateSuspend)) {
        KConfigureLock held(configurePairs);
        switchInstance(code);
        return;
    }
    switchInstance(code);
}

void myPlugin::switchInstance(unsigned int code) {
    switch (code) {
    case kStateResume: {
        // The first, one at a new rate, and one after the plug-in gave no
        // instance create it; values set while the mains were off reach
        // activate too.
        const bool create =
            !ladspaLibrary.isInstantiated || TruncatedRate(sampleRate) != instanceRate;
        if (create)
            createInstance();
        else
            writeHostValues(static_cast<float>(instanceRate));
        // The program before activate, on a new instance the current one.
        if (dssi != nullptr)
            dssi->selectPending(ladspaLibrary, *this);
        // An instance made at load is new to this mains-on.
        activateForHost(create || instanceFromLoad);
        instanceFromLoad = false;
        mainsOn = true;
        break;
    }
    case kStateSuspend:
        mainsOn = false;
        if (dssi != nullptr)
            dssiSuspended();
        ladspaLibrary.deactivate();
        break;
    default: break;  // bypass is not honoured
    }
}

void myPlugin::on_plugin_parameterChange(int index, float value) {
    if (index >= 0 && static_cast<uint32_t>(index) < ladspaLibrary.numControlInputs)
        controlValues[index] = value;
}

// Control input k is written straight into its port's entry.
float* myPlugin::parameterPorts() { return controlValues; }

// The maps the instances of the descriptor share; a port that scales with
// the rate takes from01, with this instance's rate.
const KParamLinearMap* myPlugin::parameterMapsOfPlugin() {
    return sharedParameters != nullptr ? sharedParameters->maps() : nullptr;
}

void myPlugin::on_plugin_processBlock(float** inputs, float** outputs, unsigned int frames) {
    if (dssi != nullptr)
        runDssi(inputs, outputs, frames);
    else
        ladspaLibrary.connectAudioAndRun(inputs, outputs, frames);
    // The plug-in may change its latency with its controls.
    if (latencyOutput >= 0)
        noteLatency();
}

float myPlugin::runningRate() const {
    // The rate scale holds the instance's rate from the mains switch that
    // creates it on, 1 before the first.
    const float scale = rateScale.load(std::memory_order_relaxed);
    return scale != 1.0f ? scale : static_cast<float>(TruncatedRate(sampleRate));
}

const char* myPlugin::on_plugin_getIOLabel(unsigned int index, unsigned int isOutput) {
    if (isOutput != 0)
        return index < ladspaLibrary.numAudioOutputs
                   ? ladspaLibrary.ports[ladspaLibrary.audioOutputPorts[index]].name
                   : nullptr;
    return index < ladspaLibrary.numAudioInputs
               ? ladspaLibrary.ports[ladspaLibrary.audioInputPorts[index]].name
               : nullptr;
}
