#include "my_plugin.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "char_text.h"
#include "descriptor_share.h"
#include "named_values.h"
#include "numeric.h"
#include "plugin_identity.h"
#include "wrapper_config.h"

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

KParameter* NewRangeParameter(const KLadspaPort& port, const KRateScale* scale) {
    const bool rated = ScalesWithRate(port.flags);
    const float rangeDefault =
        rated && !DefaultScalesWithRate(port) ? port.defaultValue / kProvisionalRate
                                                    : port.defaultValue;
    if (port.flags & kPortToggled)
        return new (std::nothrow) KParamText(port.name, kToggleTexts, 2, ToggleIndex(port.defaultValue));
    if (IsStepped(port)) {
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

// The pin of a parameter NewRangeParameter made for a port that scales with
// the rate; the same choice of class.
KRatePin* RatePinOf(KParameter* parameter, const KLadspaPort& port) {
    if (IsStepped(port))
        return static_cast<KSampleRateParam<KParamInt>*>(parameter);
    return static_cast<KSampleRateParam<KParamFloat>*>(parameter);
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
        above = KNextAfter(above, 2.0f);
        below = KNextAfter(below, -1.0f);
    }
    return atLeast >= 0.0f ? atLeast : guess;
}

// A continuous parameter starts where its plain value is the port's default
// exactly, as a LADSPA host writes it.
KParameter* NewParameter(const KLadspaPort& port, const KRateScale* scale) {
    KParameter* parameter = NewRangeParameter(port, scale);
    const bool continuous = (port.flags & kPortToggled) == 0 && !IsStepped(port);
    const bool provisional = ScalesWithRate(port.flags) && !DefaultScalesWithRate(port);
    if (parameter != nullptr && continuous && !provisional)
        parameter->defaultNormalized = NormalizedFor(*parameter, port.defaultValue);
    return parameter;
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

// A latency in whole samples; nothing negative or not a number reaches the host.
int32_t KWholeSamples(float samples) {
    if (!(samples > 0.0f))
        return 0;
    if (samples >= 1073741824.0f)
        return 1073741824;
    // floorf, which the plug-in imports anyway, rather than one more import.
    return static_cast<int32_t>(KFloor(samples + 0.5f));
}

}  // namespace

// Parameter k for control input k, null where the port scales with the rate
// (each instance has its own rate); the pointers follow the head.
struct KSharedParameters {
    KShared share;
    uint32_t count;
    KParameter** items() { return reinterpret_cast<KParameter**>(this + 1); }
};
static_assert(sizeof(KSharedParameters) % alignof(KParameter*) == 0, "pointers follow the head");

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
    void* block = std::malloc(sizeof(KSharedParameters) + size_t{count} * sizeof(void*));
    if (block == nullptr)
        return nullptr;
    auto* set = new (block) KSharedParameters{KShared{1, lib.descriptor}, count};
    KParameter** items = set->items();
    for (uint32_t k = 0; k < count; ++k)
        items[k] = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        const KLadspaPort& port = lib.ports[lib.controlInputPorts[k]];
        if (ScalesWithRate(port.flags))
            continue;
        KParameter* parameter = NewParameter(port, nullptr);
        // Only toggles are switches; they never scale with the rate.
        if (parameter != nullptr && (port.flags & kPortToggled) != 0)
            parameter->paramFlags |= kParamSwitch;
        items[k] = KWithNamedValues(parameter, config, lib.controlInputPorts[k]);
        if (items[k] == nullptr) {
            FreeSharedParameters(set);
            return nullptr;
        }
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
    numInputs = static_cast<int32_t>(ladspaLibrary.numAudioInputs);
    numOutputs = static_cast<int32_t>(ladspaLibrary.numAudioOutputs);
    uniqueId = KPluginUniqueId(descriptor);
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

void myPlugin::createInstance() {
    const unsigned int rate = TruncatedRate(sampleRate);
    // An instance at the old rate goes first (deactivated, cleaned up).
    ladspaLibrary.cleanup();
    rateScale.store(static_cast<float>(rate), std::memory_order_relaxed);
    placeFixedDefaults();
    instanceRate = rate;
    // What the host set, before any port is connected and before activate:
    // some plug-ins read a control when it is connected, many in activate.
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    for (uint32_t k = 0; k < inputs; ++k)
        controlValues[k] = plainValue(k);
    probeLatency();
    ladspaLibrary.instantiate(rate);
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

// The plain value the host's normalised value stands for at the instance's
// rate, which the first block delivers as well.
float myPlugin::plainValue(uint32_t k) {
    KParameter* parameter = parameterAt(static_cast<int32_t>(k));
    if (parameter == nullptr || parameterValues == nullptr || k >= valueCount)
        return ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]].defaultValue;
    return parameter->from01(parameterValues[k].load(std::memory_order_acquire));
}

// A fixed default on a sample-rate port (440 Hz on a range of multiples of
// the rate) has its normalised place only at a known rate (rateScale holds
// the new one already). Where the host has not moved the parameter from
// where it was placed, put it where the plain default lies now, so that
// 440 stays 440 across rate changes.
void myPlugin::placeFixedDefaults() {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    if (parameterValues == nullptr || inputs > valueCount)
        return;
    for (uint32_t k = 0; k < inputs; ++k) {
        const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
        KParameter* parameter = parameterAt(static_cast<int32_t>(k));
        if (parameter == nullptr || !ScalesWithRate(port.flags) || DefaultScalesWithRate(port))
            continue;
        KRatePin* pin = RatePinOf(parameter, port);
        const float placed = fixedDefaultsPlaced ? pin->pinnedNormalized : parameter->defaultValue();
        pin->pin(__builtin_nanf(""), 0.0f);
        const float next = NormalizedFor(*parameter, port.defaultValue);
        pin->pin(next, port.defaultValue);
        float current = parameterValues[k].load(std::memory_order_acquire);
        // Values and defaults are never NaN, so equality tells untouched.
        if (current == placed)
            parameterValues[k].compare_exchange_strong(current, next, std::memory_order_seq_cst);
    }
    fixedDefaultsPlaced = true;
}

// Asks a throw-away instance before the host's own exists, so that the
// host's instance processes only what the host sends, and so that plug-ins
// that share state between their instances see one at a time. Later
// changes come from the instance's own runs. The control inputs already hold
// the host's values.
void myPlugin::probeLatency() {
    if (latencyOutput < 0)
        return;
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    float latency = 0.0f;
    if (!ladspaLibrary.probeControlOutput(instanceRate, controlValues,
                                          static_cast<uint32_t>(latencyOutput), latency))
        return;
    controlValues[inputs + static_cast<uint32_t>(latencyOutput)] = latency;
    reportedLatency = latency;
    reportInitialDelay(KWholeSamples(latency));
}

void myPlugin::on_plugin_stateChange(unsigned int code) {
    switch (code) {
    case kStateFirstResume: createInstance(); break;
    case kStateResume:
        if (TruncatedRate(sampleRate) != instanceRate)
            createInstance();
        ladspaLibrary.activate();
        break;
    case kStateSuspend: ladspaLibrary.deactivate(); break;
    default: break;  // bypass is not honoured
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
    if (latencyOutput >= 0) {
        // The plug-in may change its latency with its controls; the
        // dispatcher tells the host.
        const float latency = controlValues[ladspaLibrary.numControlInputs +
                                            static_cast<uint32_t>(latencyOutput)];
        if (latency != reportedLatency) {
            reportedLatency = latency;
            reportInitialDelay(KWholeSamples(latency));
        }
    }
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
