#include "port_parameters.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "named_values.h"
#include "numeric.h"

namespace {

// Shared by every toggle parameter, owned by none.
const char* const kToggleTexts[2] = {"Off", "On"};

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

}  // namespace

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

KSharedParameters* KTakeSharedParameters(const KLadspa& lib, const KWrapperConfig& config) {
    // The head comes first: the block and its head share an address.
    auto* set = reinterpret_cast<KSharedParameters*>(sharedParameterSets.take(lib.descriptor));
    if (set != nullptr)
        return set;
    set = BuildSharedParameters(lib, config);
    if (set != nullptr)
        sharedParameterSets.offer(&set->share);
    return set;
}

void KDropSharedParameters(KSharedParameters* set) {
    if (sharedParameterSets.drop(&set->share))
        FreeSharedParameters(set);
}
