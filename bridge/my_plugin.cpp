#include "my_plugin.h"

#include <cmath>
#include <new>

#include "plugin_identity.h"

namespace {

// Shared by every toggle parameter, owned by none.
const char* const kToggleTexts[2] = {"Off", "On"};

// A toggle's values are 0 and 1 whatever its hints; only ranges scale.
bool ScalesWithRate(uint32_t flags) {
    return (flags & kPortSampleRate) != 0 && (flags & kPortToggled) == 0;
}

// A fixed default is a plain number even on a port that scales: 440 on a
// port bounded 0 to 0.5 of the rate is 440 Hz.
bool DefaultScalesWithRate(const KLadspaPort& port) {
    return ScalesWithRate(port.flags) && !port.fixedDefault;
}

// The step a toggle starts on: a default of 1 or more is "On", anything
// else, negative or NaN included, "Off".
uint32_t ToggleIndex(float defaultValue) { return defaultValue >= 1.0f ? 1u : 0u; }

// Until the instance exists the rate is unknown; a fixed default is placed on
// the range as if it were this rate, and moved to the real one at the first
// resume.
constexpr float kProvisionalRate = 48000.0f;

KParameter* NewParameter(const KLadspaPort& port, const KRateScale* scale) {
    const bool rated = ScalesWithRate(port.flags);
    const float rangeDefault =
        rated && !DefaultScalesWithRate(port) ? port.defaultValue / kProvisionalRate
                                                    : port.defaultValue;
    if (port.flags & kPortToggled)
        return new (std::nothrow) KParamText(port.name, kToggleTexts, 2, ToggleIndex(port.defaultValue));
    if (port.flags & kPortInteger) {
        if (rated)
            return new (std::nothrow)
                KSampleRateParam<KParamInt>(scale, port.name, port.lower, port.upper, rangeDefault);
        return new (std::nothrow) KParamInt(port.name, port.lower, port.upper, port.defaultValue);
    }
    if (rated)
        return new (std::nothrow)
            KSampleRateParam<KParamFloat>(scale, port.name, port.lower, port.upper, rangeDefault);
    return new (std::nothrow) KParamFloat(port.name, port.lower, port.upper, port.defaultValue);
}

// The host's rate as LADSPA takes it: the whole part, 0 for nonsense.
unsigned int TruncatedRate(float rate) {
    if (!(rate >= 0.0f))
        return 0;
    if (rate >= 4294967296.0f)
        return UINT32_MAX;
    return static_cast<unsigned int>(rate);
}

// to01 and from01 round twice, so 440 may come back as 439.99997 and show as
// "439.9" (the display truncates). Take a neighbouring normalised value that
// maps back exactly, else the nearest one that maps to no less.
float NormalizedFor(KParameter& parameter, float plain) {
    const float guess = parameter.to01(plain);
    float below = guess, above = guess;
    float atLeast = parameter.from01(guess) >= plain ? guess : -1.0f;
    for (int step = 0; step < 4; ++step) {
        const float up = parameter.from01(above);
        if (up == plain)
            return above;
        if (parameter.from01(below) == plain)
            return below;
        if (atLeast < 0.0f && up >= plain)
            atLeast = above;
        above = std::nextafter(above, 2.0f);
        below = std::nextafter(below, -1.0f);
    }
    return atLeast >= 0.0f ? atLeast : guess;
}

}  // namespace

KVstPlugin* KCreatePlugin() { return new (std::nothrow) myPlugin; }

myPlugin::~myPlugin() { delete[] controlValues; }

void myPlugin::on_plugin_create() {
    config.readBesideModule();
    ladspaLibrary.load(config.libraryPath);
    ladspaLibrary.initDescriptor(static_cast<unsigned int>(config.descriptorIndex));
    if (!ladspaLibrary.initPorts())
        return;
    if (!buildParameters()) {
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
    numInputs = static_cast<int32_t>(ladspaLibrary.numAudioInputs);
    numOutputs = static_cast<int32_t>(ladspaLibrary.numAudioOutputs);
    uniqueId = KPluginUniqueId(descriptor);
}

bool myPlugin::buildParameters() {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    const uint32_t count = inputs + ladspaLibrary.numControlOutputs;
    if (count > 0) {
        controlValues = new (std::nothrow) float[count]();
        if (controlValues == nullptr)
            return false;
        controlValueCount = count;
    }
    for (uint32_t k = 0; k < inputs; ++k) {
        const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
        KParameter* parameter = NewParameter(port, &rateScale);
        if (parameter == nullptr || !parameters.append(parameter)) {
            delete parameter;
            dropParameters();
            return false;
        }
    }
    return true;
}

void myPlugin::dropParameters() {
    for (uint32_t i = 0; i < parameters.count; ++i)
        delete static_cast<KParameter*>(parameters.items[i]);
    parameters.clear();
    delete[] controlValues;
    controlValues = nullptr;
    controlValueCount = 0;
}

// unload() first cleans up an instance that exists (only after the first
// resume), deactivating it before, as LADSPA requires.
void myPlugin::on_plugin_destroy() { ladspaLibrary.unload(); }

void myPlugin::createInstance() {
    const unsigned int rate = TruncatedRate(sampleRate);
    ladspaLibrary.instantiate(rate);
    rateScale.store(static_cast<float>(rate), std::memory_order_relaxed);

    const uint32_t inputs = ladspaLibrary.numControlInputs;
    for (uint32_t k = 0; k < inputs; ++k) {
        const int32_t number = ladspaLibrary.controlInputPorts[k];
        const KLadspaPort& port = ladspaLibrary.ports[number];
        if (DefaultScalesWithRate(port)) {
            controlValues[k] = port.defaultValue * static_cast<float>(rate);
        } else {
            controlValues[k] = port.defaultValue;
            if (ScalesWithRate(port.flags))
                moveFixedDefault(k, port.defaultValue);
        }
        ladspaLibrary.connect_port(static_cast<unsigned int>(number), &controlValues[k]);
    }
    for (uint32_t k = 0; k < ladspaLibrary.numControlOutputs; ++k)
        ladspaLibrary.connect_port(static_cast<unsigned int>(ladspaLibrary.controlOutputPorts[k]),
                                   &controlValues[inputs + k]);
    // The rate scale changed: rebuild the audio thread's map, and deliver
    // every parameter at the next block.
    refreshParameterMap();
}

// The host still holds the provisional place of a fixed default; now that the
// rate is known, put it where the plain value really lies, unless the host
// has set the parameter meanwhile. The first audio block then delivers it.
void myPlugin::moveFixedDefault(uint32_t k, float plainDefault) {
    KParameter* parameter = parameterAt(static_cast<int32_t>(k));
    if (parameter == nullptr || parameterValues == nullptr || k >= valueCount)
        return;
    const float provisional = parameter->defaultValue();
    float current = parameterValues[k].load(std::memory_order_acquire);
    if (current == provisional || (current != current && provisional != provisional))
        parameterValues[k].compare_exchange_strong(current, NormalizedFor(*parameter, plainDefault),
                                                   std::memory_order_seq_cst);
}

void myPlugin::on_plugin_stateChange(unsigned int code) {
    switch (code) {
    case kStateFirstResume: createInstance(); break;
    case kStateResume: ladspaLibrary.activate(); break;
    case kStateSuspend: ladspaLibrary.deactivate(); break;
    default: break;  // the rate reaches the instance once; bypass is not honoured
    }
}

void myPlugin::on_plugin_parameterChange(int index, float value) {
    if (index >= 0 && static_cast<uint32_t>(index) < ladspaLibrary.numControlInputs)
        controlValues[index] = value;
}

// Control input k is written straight into its port's entry.
float* myPlugin::parameterPort(uint32_t index) {
    return index < ladspaLibrary.numControlInputs ? &controlValues[index] : nullptr;
}

void myPlugin::on_plugin_processBlock(float** inputs, float** outputs, unsigned int frames) {
    ladspaLibrary.connectAudioAndRun(inputs, outputs, frames);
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
