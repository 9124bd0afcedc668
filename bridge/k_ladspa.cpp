#include "k_ladspa.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio_buffer.h"
#include "descriptor_share.h"

namespace {

const char kEmptyText[] = "";

constexpr uint32_t kPropertyMask = LADSPA_PROPERTY_REALTIME | LADSPA_PROPERTY_INPLACE_BROKEN |
                                   LADSPA_PROPERTY_HARD_RT_CAPABLE;

uint32_t PortFlags(LADSPA_PortDescriptor kind, LADSPA_PortRangeHintDescriptor hint) {
    uint32_t flags = 0;
    if (LADSPA_IS_PORT_AUDIO(kind)) flags |= kPortAudio;
    if (LADSPA_IS_PORT_CONTROL(kind)) flags |= kPortControl;
    if (LADSPA_IS_PORT_INPUT(kind)) flags |= kPortInput;
    if (LADSPA_IS_PORT_OUTPUT(kind)) flags |= kPortOutput;
    if (LADSPA_IS_HINT_TOGGLED(hint)) flags |= kPortToggled;
    if (LADSPA_IS_HINT_SAMPLE_RATE(hint)) flags |= kPortSampleRate;
    if (LADSPA_IS_HINT_LOGARITHMIC(hint)) flags |= kPortLogarithmic;
    if (LADSPA_IS_HINT_INTEGER(hint)) flags |= kPortInteger;
    return flags;
}

// As ladspa.h defines LOW, MIDDLE and HIGH, which LADSPA hosts follow and
// plug-in authors chose their hints for: geometric on a logarithmic port
// whose bounds are both above 0, linear otherwise. In double, so that the
// one rounding to float comes last, after the rate for a sample-rate port.
double Between(float lower, float upper, double upperShare, bool logarithmic) {
    const double lo = lower, hi = upper;
    if (logarithmic && lo > 0.0 && hi > 0.0)
        return std::exp(std::log(lo) * (1.0 - upperShare) + std::log(hi) * upperShare);
    return lo * (1.0 - upperShare) + hi * upperShare;
}

double DefaultValue(LADSPA_PortRangeHintDescriptor hint, float lower, float upper) {
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(hint);
    switch (hint & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: return lower;
    case LADSPA_HINT_DEFAULT_LOW: return Between(lower, upper, 0.25, logarithmic);
    case LADSPA_HINT_DEFAULT_MIDDLE: return Between(lower, upper, 0.5, logarithmic);
    case LADSPA_HINT_DEFAULT_HIGH: return Between(lower, upper, 0.75, logarithmic);
    case LADSPA_HINT_DEFAULT_MAXIMUM: return upper;
    case LADSPA_HINT_DEFAULT_1: return 1.0f;
    case LADSPA_HINT_DEFAULT_100: return 100.0f;
    case LADSPA_HINT_DEFAULT_440: return 440.0f;
    default: return 0.0f;  // NONE, DEFAULT_0 and the values ladspa.h leaves undefined
    }
}

bool IsFixedDefault(LADSPA_PortRangeHintDescriptor hint) {
    switch (hint & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_0:
    case LADSPA_HINT_DEFAULT_1:
    case LADSPA_HINT_DEFAULT_100:
    case LADSPA_HINT_DEFAULT_440: return true;
    default: return false;
    }
}

// The default a LADSPA host writes: without a default hint the value of the
// range nearest 0, and a hinted default outside the declared bounds held to
// the nearest one. A fixed default on a port in multiples of the rate is a
// plain number, held only once the rate is known. Null: no such bound.
double HeldDefault(LADSPA_PortRangeHintDescriptor hint, uint32_t flags, const float* lower,
                   const float* upper) {
    double low = lower != nullptr ? *lower : -INFINITY, high = upper != nullptr ? *upper : INFINITY;
    if (low > high) {
        const double swap = low;
        low = high;
        high = swap;
    }
    const bool none = (hint & LADSPA_HINT_DEFAULT_MASK) == LADSPA_HINT_DEFAULT_NONE;
    double value = none ? 0.0
                        : DefaultValue(hint, lower != nullptr ? *lower : 0.0f,
                                       upper != nullptr ? *upper : 1.0f);
    // Finite bounds give a finite default; kept so whatever the formula.
    if (!std::isfinite(value))
        value = lower != nullptr ? *lower : 0.0f;
    if ((flags & kPortSampleRate) != 0 && IsFixedDefault(hint))
        return value;
    return value < low ? low : value > high ? high : value;
}

// Exactly one type and one direction: anything else the bridge does not
// present, and could not connect.
bool IsPresentable(uint32_t f) {
    const bool audio = (f & kPortAudio) != 0, control = (f & kPortControl) != 0;
    const bool input = (f & kPortInput) != 0, output = (f & kPortOutput) != 0;
    return audio != control && input != output;
}

bool IsAudioInput(uint32_t f) { return (f & kPortAudio) && (f & kPortInput); }
bool IsAudioOutput(uint32_t f) { return (f & kPortAudio) && (f & kPortOutput); }
bool IsControlInput(uint32_t f) { return (f & kPortControl) && (f & kPortInput); }
bool IsControlOutput(uint32_t f) { return (f & kPortControl) && (f & kPortOutput); }

}  // namespace

KLadspa::~KLadspa() { releasePorts(); }

bool KLadspa::load(const char* path) {
    // KLibrary::load drops an earlier library through the unload() override.
    if (!KLibrary::load(path))
        return false;
    descriptorFunction = reinterpret_cast<LADSPA_Descriptor_Function>(getSymbol("ladspa_descriptor"));
    return true;
}

void KLadspa::unload() {
    if (!isLoaded)
        return;
    // The instance, the descriptor and the port table all point into it.
    cleanup();
    releasePorts();
    descriptorFunction = nullptr;
    KLibrary::unload();
}

uint32_t KLadspa::countDescriptors() {
    if (descriptorFunction == nullptr)
        return 0;
    uint32_t count = 0;
    while (count < UINT32_MAX && descriptorFunction(count) != nullptr)
        ++count;
    return count;
}

bool KLadspa::initDescriptor(unsigned int index) {
    if (descriptorFunction == nullptr)
        return false;
    cleanup();
    releasePorts();
    descriptor = descriptorFunction(index);
    return descriptor != nullptr;
}

namespace {

// The port table and its lists, shared by the instances of one descriptor;
// the ports, then the four lists, follow the head in one block.
struct PortTable {
    KShared share;
    uint32_t numPorts, audioIn, audioOut, controlIn, controlOut;
    KLadspaPort* ports() { return reinterpret_cast<KLadspaPort*>(this + 1); }
    int32_t* lists() { return reinterpret_cast<int32_t*>(ports() + numPorts); }
};
static_assert(sizeof(PortTable) % alignof(KLadspaPort) == 0, "ports follow the head");
static_assert(sizeof(KLadspaPort) % alignof(int32_t) == 0, "lists follow the ports");

KShareSlot sharedPortTables;

// A new table for `selected`, one reference, or null when a port cannot be
// presented or the block cannot be had.
PortTable* BuildPortTable(const LADSPA_Descriptor* selected) {
    // connect_port numbers ports with unsigned long, the lists with 32 bits.
    const unsigned long portCount = selected->PortCount;
    if (portCount > static_cast<unsigned long>(INT32_MAX))
        return nullptr;
    const LADSPA_PortDescriptor* kinds = selected->PortDescriptors;
    const LADSPA_PortRangeHint* hints = selected->PortRangeHints;
    const char* const* names = selected->PortNames;

    uint32_t audioIn = 0, audioOut = 0, controlIn = 0, controlOut = 0;
    if (portCount > 0 && kinds == nullptr)
        return nullptr;
    for (unsigned long i = 0; i < portCount; ++i) {
        const uint32_t f = PortFlags(kinds[i], 0);
        // A port left unconnected would be read through a null pointer.
        if (!IsPresentable(f))
            return nullptr;
        audioIn += IsAudioInput(f);
        audioOut += IsAudioOutput(f);
        controlIn += IsControlInput(f);
        controlOut += IsControlOutput(f);
    }

    const size_t listEntries = size_t{audioIn} + audioOut + controlIn + controlOut;
    const size_t bytes =
        sizeof(PortTable) + portCount * sizeof(KLadspaPort) + listEntries * sizeof(int32_t);
    void* block = std::malloc(bytes);
    if (block == nullptr)
        return nullptr;
    PortTable* table = new (block) PortTable{KShared{1, selected}, static_cast<uint32_t>(portCount),
                                             audioIn, audioOut, controlIn, controlOut};
    KLadspaPort* const ports = table->ports();
    int32_t* const audioInputs = table->lists();
    int32_t* const audioOutputs = audioInputs + audioIn;
    int32_t* const controlInputs = audioOutputs + audioOut;
    int32_t* const controlOutputs = controlInputs + controlIn;
    uint32_t ai = 0, ao = 0, ci = 0, co = 0;
    for (uint32_t i = 0; i < table->numPorts; ++i) {
        const LADSPA_PortRangeHintDescriptor hint = hints != nullptr ? hints[i].HintDescriptor : 0;
        KLadspaPort& port = ports[i];
        port.name = (names != nullptr && names[i] != nullptr) ? names[i] : kEmptyText;
        port.flags = PortFlags(kinds[i], hint);
        // A bound that is not finite counts as absent.
        const bool below = LADSPA_IS_HINT_BOUNDED_BELOW(hint) && std::isfinite(hints[i].LowerBound);
        const bool above = LADSPA_IS_HINT_BOUNDED_ABOVE(hint) && std::isfinite(hints[i].UpperBound);
        port.lower = below ? hints[i].LowerBound : 0.0f;
        port.upper = above ? hints[i].UpperBound : 1.0f;
        port.fixedDefault = IsFixedDefault(hint);
        port.exactDefault = HeldDefault(hint, port.flags, below ? &port.lower : nullptr,
                                        above ? &port.upper : nullptr);
        port.defaultValue = static_cast<float>(port.exactDefault);

        const int32_t number = static_cast<int32_t>(i);
        if (IsAudioInput(port.flags)) audioInputs[ai++] = number;
        if (IsAudioOutput(port.flags)) audioOutputs[ao++] = number;
        if (IsControlInput(port.flags)) controlInputs[ci++] = number;
        if (IsControlOutput(port.flags)) controlOutputs[co++] = number;
    }
    return table;
}

}  // namespace

void KLadspa::releasePorts() {
    std::free(connectedAudio);
    connectedAudio = nullptr;
    if (portTable != nullptr && sharedPortTables.drop(portTable))
        std::free(portTable);
    portTable = nullptr;
    ports = nullptr;
    audioInputPorts = audioOutputPorts = controlInputPorts = controlOutputPorts = nullptr;
    numPorts = numAudioInputs = numAudioOutputs = numControlInputs = numControlOutputs = 0;
    properties = 0;
    descriptor = nullptr;
}

bool KLadspa::initPorts() {
    const LADSPA_Descriptor* selected = descriptor;
    releasePorts();
    if (selected == nullptr)
        return false;

    // The head comes first: the block and its head share an address.
    PortTable* table = reinterpret_cast<PortTable*>(sharedPortTables.take(selected));
    if (table == nullptr) {
        table = BuildPortTable(selected);
        if (table == nullptr)
            return false;
        sharedPortTables.offer(&table->share);
    }
    portTable = &table->share;
    descriptor = selected;
    ports = table->numPorts > 0 ? table->ports() : nullptr;
    numPorts = table->numPorts;
    numAudioInputs = table->audioIn;
    numAudioOutputs = table->audioOut;
    numControlInputs = table->controlIn;
    numControlOutputs = table->controlOut;
    audioInputPorts = table->lists();
    audioOutputPorts = audioInputPorts + numAudioInputs;
    controlInputPorts = audioOutputPorts + numAudioOutputs;
    controlOutputPorts = controlInputPorts + numControlInputs;
    properties = static_cast<uint32_t>(selected->Properties) & kPropertyMask;

    // The channels are this instance's own.
    const uint32_t audioEntries = numAudioInputs + numAudioOutputs;
    if (audioEntries > 0) {
        connectedAudio = static_cast<const float**>(std::malloc(audioEntries * sizeof(float*)));
        if (connectedAudio == nullptr) {
            releasePorts();
            return false;
        }
        forgetAudioConnections();
    }
    return true;
}

void KLadspa::instantiate(unsigned int sampleRate) {
    if (!isLoaded || descriptor == nullptr || descriptor->instantiate == nullptr)
        return;
    // A second instance must not orphan the first.
    cleanup();
    instance = descriptor->instantiate(descriptor, sampleRate);
    isInstantiated = instance != nullptr;
    isActive = false;
    forgetAudioConnections();
}

void KLadspa::instantiateReplacing(unsigned int sampleRate) {
    if (!isInstantiated || descriptor == nullptr || descriptor->instantiate == nullptr)
        return instantiate(sampleRate);
    deactivate();
    const LADSPA_Handle fresh = descriptor->instantiate(descriptor, sampleRate);
    if (fresh == nullptr)
        return instantiate(sampleRate);
    if (descriptor->cleanup != nullptr)
        descriptor->cleanup(instance);
    instance = fresh;
    isActive = false;
    forgetAudioConnections();
}

namespace {
// Its address is the mark of a port not connected: no host channel is in the
// plug-in's own read-only data.
const float kUnconnectedMark = 0.0f;
}  // namespace

const float* const KLadspa::kUnconnected = &kUnconnectedMark;

__attribute__((noinline)) void KLadspa::silenceOutputs(float* const* outputs,
                                                       unsigned int frames) const {
    for (uint32_t k = 0; k < numAudioOutputs; ++k)
        KClearMonoBuffer(outputs[k], frames);
}

__attribute__((noinline)) void KLadspa::connectMovedAndRun(float* const* inputs,
                                                           float* const* outputs,
                                                           unsigned int frames) {
    // A port left on an old buffer would read freed memory.
    if ((inputs == nullptr && numAudioInputs > 0) || (outputs == nullptr && numAudioOutputs > 0))
        return;
    // Nothing connected while nothing runs, so that every such block comes
    // here and is silent.
    if (!isInstantiated || descriptor == nullptr || !isActive || descriptor->run == nullptr) {
        // A block with a channel missing is not a block the host can hear.
        for (uint32_t k = 0; k < numAudioInputs; ++k)
            if (inputs[k] == nullptr)
                return;
        for (uint32_t k = 0; k < numAudioOutputs; ++k)
            if (outputs[k] == nullptr)
                return;
        return silenceOutputs(outputs, frames);
    }
    takeFirstRun();
    // A local, since the plug-in's calls could change anything in memory.
    const LADSPA_Handle live = instance;
    if (connectMovedAudio(inputs, outputs, 0))
        descriptor->run(live, frames);
}

void KLadspa::forgetAudioConnections() {
    const uint32_t entries = numAudioInputs + numAudioOutputs;
    for (uint32_t k = 0; k < entries && connectedAudio != nullptr; ++k)
        connectedAudio[k] = kUnconnected;
}

void KLadspa::connect_port(unsigned int port, float* data) {
    if (!isInstantiated || descriptor == nullptr || descriptor->connect_port == nullptr ||
        port >= numPorts)
        return;
    // The block's comparison no longer knows what this port holds.
    if ((ports[port].flags & kPortAudio) != 0)
        forgetAudioConnections();
    descriptor->connect_port(instance, port, data);
}

void KLadspa::activate() {
    if (!isInstantiated || isActive || descriptor == nullptr)
        return;
    if (descriptor->activate != nullptr)
        descriptor->activate(instance);
    isActive = true;
    firstRunPending = true;
    forgetAudioConnections();
}

void KLadspa::run(unsigned int frames) {
    if (!isActive || descriptor == nullptr || descriptor->run == nullptr)
        return;
    descriptor->run(instance, frames);
}

void KLadspa::run_adding(unsigned int frames) {
    if (!isActive || descriptor == nullptr || descriptor->run_adding == nullptr)
        return;
    descriptor->run_adding(instance, frames);
}

void KLadspa::set_run_adding_gain(float gain) {
    if (!isActive || descriptor == nullptr || descriptor->set_run_adding_gain == nullptr)
        return;
    descriptor->set_run_adding_gain(instance, gain);
}

void KLadspa::deactivate() {
    if (!isActive || descriptor == nullptr)
        return;
    if (isInstantiated && descriptor->deactivate != nullptr)
        descriptor->deactivate(instance);
    isActive = false;
    forgetAudioConnections();
}

void KLadspa::cleanup() {
    if (!isInstantiated || descriptor == nullptr)
        return;
    deactivate();
    if (descriptor->cleanup != nullptr)
        descriptor->cleanup(instance);
    isInstantiated = false;
    instance = nullptr;
}
