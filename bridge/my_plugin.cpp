#include "my_plugin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "char_text.h"
#include "descriptor_share.h"
#include "named_values.h"
#include "numeric.h"
#include "plugin_identity.h"
#include "plugin_state.h"
#include "wrapper_config.h"

namespace {

// Shared by every toggle parameter, owned by none.
const char* const kToggleTexts[2] = {"Off", "On"};

// A toggle's values are 0 and 1 whatever its hints; only ranges scale.
bool ScalesWithRate(uint32_t flags) {
    return (flags & kPortSampleRate) != 0 && (flags & kPortToggled) == 0;
}

// The step a toggle starts on: a default of 1 or more is "On", anything
// else, negative or NaN included, "Off".
uint32_t ToggleIndex(float defaultValue) { return defaultValue >= 1.0f ? 1u : 0u; }

// Above 2^24 a float no longer holds every whole number, so steps of one
// would collapse; such an integer port is presented as a continuous range.
bool SteppableInFloat(const KLadspaPort& port) {
    constexpr float kLimit = 16777216.0f;
    return std::fabs(port.lower) <= kLimit && std::fabs(port.upper) <= kLimit;
}

// Whether the port gets a parameter of whole steps (toggles aside).
bool IsStepped(const KLadspaPort& port) {
    return (port.flags & kPortInteger) != 0 && SteppableInFloat(port);
}

// ladspa.h asks for integer bounds a little wider than the integers meant
// (-0.1 to 5.1 for 0 to 5): the steps are the whole numbers inside, from the
// lower bound's side, and the default the nearest of them, halves up. Bounds
// with no whole number between them stay as they are.
struct KWholeRange {
    float first, last, defaultValue;
};
KWholeRange WholeRange(const KLadspaPort& port) {
    const bool down = port.upper < port.lower;
    const float first = down ? KFloor(port.lower) : -KFloor(-port.lower);
    const float last = down ? -KFloor(-port.upper) : KFloor(port.upper);
    if (down ? first < last : first > last)
        return {port.lower, port.upper, port.defaultValue};
    const float low = down ? last : first, high = down ? first : last;
    const float nearest = KFloor(port.defaultValue + 0.5f);
    return {first, last, nearest < low ? low : nearest > high ? high : nearest};
}

// A toggle, or an integer port with exactly two whole numbers (0 and 1 of
// a mode or an on/off, 1 and 2 of a choice), given the parameter made for it.
bool IsSwitch(const KLadspaPort& port, KParameter& parameter) {
    if ((port.flags & kPortToggled) != 0)
        return true;
    if (!IsStepped(port) || parameter.stepValues() != 2)
        return false;
    // Bounds with no whole number between them step from bounds that are none.
    const auto& range = static_cast<const KParamFloat&>(parameter);
    return range.minValue == KFloor(range.minValue) && range.maxValue == KFloor(range.maxValue);
}

KParameter* NewParameter(const KLadspaPort& port, const KRateScale* scale) {
    if (port.flags & kPortToggled)
        return new (std::nothrow) KParamText(port.name, kToggleTexts, 2, ToggleIndex(port.defaultValue));
    const bool fixed = port.fixedDefault;
    if (ScalesWithRate(port.flags))
        return new (std::nothrow) KSampleRateParam(scale, port.name, port.lower, port.upper,
                                                   port.exactDefault, fixed, IsStepped(port));
    if (IsStepped(port)) {
        const KWholeRange whole = WholeRange(port);
        return new (std::nothrow) KParamInt(port.name, whole.first, whole.last, whole.defaultValue);
    }
    return new (std::nothrow) KParamFloat(port.name, port.lower, port.upper, port.defaultValue);
}

// The parameter NewParameter made for a port that scales with the rate.
KSampleRateParam* AsRateParam(KParameter* parameter) {
    return static_cast<KSampleRateParam*>(parameter);
}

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

// Parameter k for control input k, null where the port scales with the rate
// (each instance has its own rate); the pointers follow the head, then the
// audio thread's map for each (from01 itself where the port scales).
struct KSharedParameters {
    KShared share;
    uint32_t count;
    KParameter** items() { return reinterpret_cast<KParameter**>(this + 1); }
    KParamLinearMap* maps() { return reinterpret_cast<KParamLinearMap*>(items() + count); }
};
static_assert(sizeof(KSharedParameters) % alignof(KParameter*) == 0, "pointers follow the head");
static_assert(alignof(KParamLinearMap) <= alignof(KParameter*), "maps follow the pointers");

namespace {

KShareSlot sharedParameterSets;

void FreeSharedParameters(KSharedParameters* set) {
    for (uint32_t k = 0; k < set->count; ++k)
        delete set->items()[k];
    std::free(set);
}

// Null when an allocation failed.
KSharedParameters* BuildSharedParameters(const KLadspa& lib, const KWrapperConfig& config) {
    const uint32_t count = lib.numControlInputs;
    // Object pointers all have the size of void*.
    void* block = std::malloc(sizeof(KSharedParameters) +
                              size_t{count} * (sizeof(void*) + sizeof(KParamLinearMap)));
    if (block == nullptr)
        return nullptr;
    auto* set = new (block) KSharedParameters{KShared{1, lib.descriptor}, count};
    KParameter** items = set->items();
    KParamLinearMap* maps = set->maps();
    for (uint32_t k = 0; k < count; ++k) {
        items[k] = nullptr;
        new (&maps[k]) KParamLinearMap{};
    }
    for (uint32_t k = 0; k < count; ++k) {
        const KLadspaPort& port = lib.ports[lib.controlInputPorts[k]];
        if (ScalesWithRate(port.flags))
            continue;
        KParameter* parameter = NewParameter(port, nullptr);
        // Toggles and integer ports of two whole numbers are switches, as
        // LADSPA hosts show them; neither scales with the rate here.
        if (parameter != nullptr && IsSwitch(port, *parameter))
            parameter->paramFlags |= kParamSwitch;
        items[k] = KWithNamedValues(parameter, config, lib.controlInputPorts[k],
                                    (port.flags & (kPortInteger | kPortToggled)) != 0);
        if (items[k] == nullptr) {
            FreeSharedParameters(set);
            return nullptr;
        }
        maps[k] = KParamCheckedMap(*items[k]);
    }
    return set;
}

}  // namespace

KVstPlugin* KCreatePlugin() { return new (std::nothrow) myPlugin; }

myPlugin::~myPlugin() {
    releaseSharedParameters();
    delete[] controlValues;
}

void myPlugin::on_plugin_create() {
    // Needed only here: its text and tokens go when the library is loaded.
    KWrapperConfig config;
    config.readBesideModule();
    ladspaLibrary.load(config.libraryPath);
    if (config.hasIndex)
        ladspaLibrary.initDescriptor(static_cast<unsigned int>(config.descriptorIndex));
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
        KCopyName(effectNameText, sizeof effectNameText, config.effectName);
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
}

bool myPlugin::buildParameters(const KWrapperConfig& config) {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    const uint32_t count = inputs + ladspaLibrary.numControlOutputs;
    if (count > 0) {
        controlValues = new (std::nothrow) float[count]();
        if (controlValues == nullptr)
            return false;
        controlValueCount = count;
    }
    // The head comes first: the block and its head share an address.
    KSharedParameters* set =
        reinterpret_cast<KSharedParameters*>(sharedParameterSets.take(ladspaLibrary.descriptor));
    if (set == nullptr) {
        set = BuildSharedParameters(ladspaLibrary, config);
        if (set == nullptr) {
            dropParameters();
            return false;
        }
        sharedParameterSets.offer(&set->share);
    }
    sharedParameters = set;
    // Where no port scales with the rate, the instance's list is the shared
    // one: nothing of it per instance.
    bool allShared = true;
    for (uint32_t k = 0; k < inputs && allShared; ++k)
        allShared = set->items()[k] != nullptr;
    if (allShared) {
        parameters.borrow(reinterpret_cast<void**>(set->items()), inputs);
        return true;
    }
    if (!parameters.reserve(inputs)) {
        dropParameters();
        return false;
    }
    for (uint32_t k = 0; k < inputs; ++k) {
        KParameter* parameter = set->items()[k];
        const bool own = parameter == nullptr;
        if (own) {
            const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
            parameter = NewParameter(port, &rateScale);
        }
        if (parameter == nullptr || !parameters.append(parameter)) {
            if (own)
                delete parameter;
            dropParameters();
            return false;
        }
    }
    return true;
}

void myPlugin::releaseSharedParameters() {
    KSharedParameters* set = sharedParameters;
    if (set == nullptr)
        return;
    if (parameters.borrowed)
        parameters.forget();
    for (uint32_t k = 0; k < parameters.count && k < set->count; ++k)
        if (set->items()[k] != nullptr)
            parameters.items[k] = nullptr;
    if (sharedParameterSets.drop(&set->share))
        FreeSharedParameters(set);
    sharedParameters = nullptr;
}

void myPlugin::dropParameters() {
    releaseSharedParameters();
    for (uint32_t i = 0; i < parameters.count; ++i)
        delete static_cast<KParameter*>(parameters.items[i]);
    parameters.clear();
    delete[] controlValues;
    controlValues = nullptr;
    controlValueCount = 0;
}

// unload() first cleans up an instance that exists (only after the first
// resume), deactivating it before, as LADSPA requires.
void myPlugin::on_plugin_destroy() {
    // Before the library goes: the shared parameters' key and names are in it.
    releaseSharedParameters();
    ladspaLibrary.unload();
}

// Creates the instance at the host's rate, or tries again at the next
// mains-on when the plug-in gives none.
void myPlugin::createInstance() {
    const unsigned int rate = TruncatedRate(sampleRate);
    // An instance at the old rate goes first (deactivated, cleaned up).
    ladspaLibrary.cleanup();
    rateScale.store(static_cast<float>(rate), std::memory_order_relaxed);
    placeRateDefaults();
    // What the host set, before any port is connected and before activate:
    // some plug-ins read a control when it is connected, many in activate.
    writeHostValues(static_cast<float>(rate));
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    ladspaLibrary.instantiate(rate);
    instanceRate = ladspaLibrary.isInstantiated ? rate : 0;
    for (uint32_t k = 0; k < inputs; ++k)
        ladspaLibrary.connect_port(static_cast<unsigned int>(ladspaLibrary.controlInputPorts[k]),
                                   &controlValues[k]);
    for (uint32_t k = 0; k < ladspaLibrary.numControlOutputs; ++k)
        ladspaLibrary.connect_port(static_cast<unsigned int>(ladspaLibrary.controlOutputPorts[k]),
                                   &controlValues[inputs + k]);
    // The rate scale changed: rebuild the audio thread's map, and deliver
    // every parameter at the next block.
    refreshParameterMap();
}

// A fixed default on a sample-rate port (440 Hz on a range of multiples of
// the rate) has its normalised place only at a known rate (rateScale holds
// the new one already); an untouched host value moves with it, so that 440
// stays 440 across rate changes.
void myPlugin::placeRateDefaults() {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    if (parameterValues == nullptr || inputs > valueCount)
        return;
    for (uint32_t k = 0; k < inputs; ++k) {
        const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
        KParameter* parameter = parameterAt(static_cast<int32_t>(k));
        if (parameter == nullptr || !ScalesWithRate(port.flags))
            continue;
        KSampleRateParam* bound = AsRateParam(parameter);
        bound->placeDefault(parameterValues[k]);
        // A restored value is a number of Hz, kept as such while the host
        // leaves it.
        float plain;
        if (restoredAt(k, parameterValues[k].load(std::memory_order_acquire), plain)) {
            const float rate = rateScale.load(std::memory_order_relaxed);
            const float held = bound->heldAt(plain, rate);
            restoreParameter(k, bound->placeAt(held, rate), held);
        }
    }
}

void myPlugin::writeHostValues(float rate) {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    if (parameterValues == nullptr || inputs > valueCount)
        return;
    for (uint32_t k = 0; k < inputs; ++k)
        controlValues[k] = plainAt(k, parameterValues[k].load(std::memory_order_acquire), rate);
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
        activateForHost(create);
        break;
    }
    case kStateSuspend: ladspaLibrary.deactivate(); break;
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

float myPlugin::plainAt(uint32_t k, float normalized, float rate) {
    const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
    KParameter* parameter = parameterAt(static_cast<int32_t>(k));
    float plain;
    if (restoredAt(k, normalized, plain))
        return plain;
    if (ScalesWithRate(port.flags))
        return AsRateParam(parameter)->plainAt(normalized, rate);
    return parameter->from01(normalized);
}

uint32_t myPlugin::on_plugin_saveState(const void** data) {
    const uint32_t count = ladspaLibrary.numControlInputs;
    if (!savesState || parameterValues == nullptr || count > valueCount)
        return 0;
    // A block of this request's own: another may be filling one at once, or
    // the host still reading the last.
    unsigned char* block = stateBlocks.reserve(KStateBytes(count));
    if (block == nullptr)
        return 0;
    KWriteStateHeader(block, static_cast<uint32_t>(ladspaLibrary.descriptor->UniqueID), count);
    const float rate = runningRate();
    for (uint32_t k = 0; k < count; ++k) {
        const float v = parameterValues[k].load(std::memory_order_acquire);
        // A restored value may stand where the default does, and is set all the same.
        float plain;
        const bool pinned = restoredAt(k, v, plain);
        KWriteStateValue(block, k, plainAt(k, v, rate),
                         pinned || !parameterAt(static_cast<int32_t>(k))->isDefault(v));
    }
    *data = stateBlocks.publish(block);
    return static_cast<uint32_t>(KStateBytes(count));
}

bool myPlugin::on_plugin_loadState(const void* data, uint32_t size) {
    const uint32_t count = ladspaLibrary.numControlInputs;
    const auto* block = static_cast<const unsigned char*>(data);
    if (!savesState || parameterValues == nullptr || count > valueCount ||
        !KCheckState(block, size, static_cast<uint32_t>(ladspaLibrary.descriptor->UniqueID), count))
        return false;
    const float rate = runningRate();
    for (uint32_t k = 0; k < count; ++k) {
        float plain;
        bool set;
        KReadStateValue(block, k, plain, set);
        restoreValue(k, plain, set, rate);
    }
    return true;
}

// The port gets exactly the saved plain value, held inside its range, and
// the host the normalised value nearest it; an untouched parameter stays so.
void myPlugin::restoreValue(uint32_t k, float plain, bool set, float rate) {
    const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
    // Every parameter of the bridge does its arithmetic as a range.
    auto* parameter = static_cast<KParamFloat*>(parameterAt(static_cast<int32_t>(k))->unwrapped());
    const float none = __builtin_nanf("");
    if (!set) {
        restoreParameter(k, parameter->defaultValue(), none);
        return;
    }
    const bool rated = ScalesWithRate(port.flags);
    const float scale = rated ? rate : 1.0f;
    const auto plainOf = [&](float normalized) {
        return rated ? AsRateParam(parameter)->plainAt(normalized, rate)
                     : parameter->from01(normalized);
    };
    const float held = parameter->heldAt(plain, scale);
    float normalized = parameter->exactNormalized(held, scale);
    // A step is restored at its own normalised value, so that the default
    // step reads as the default; whole numbers are the steps' own, and no
    // exact value overrides them. A Hz value is kept as such.
    const bool continuous = !parameter->stepped;
    if (!continuous)
        normalized = parameter->exactNormalized(plainOf(normalized), scale);
    restoreParameter(k, normalized,
                     continuous && (rated || plainOf(normalized) != held) ? held : none);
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
