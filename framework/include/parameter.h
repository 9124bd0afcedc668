// The parameter family: KParameter <- KParamFloat <- KParamInt <- KParamText.
// from01 reads only fields fixed at construction, and displayText writes only
// the caller's buffer, so the audio thread may call from01 while request
// threads show the value, and one parameter may serve several plug-ins.
//
// A range parameter's default is exact: from01 of the normalised default the
// host reads is the plain default itself, bit for bit, so a parameter the
// host never moved (or set back to what it read) gives what a LADSPA host
// gives, even where no float maps onto it through the range.
#pragma once

#include <cstdint>

enum KParamType : int32_t {
    kParamTypeFloat = 2,
    kParamTypeInt = 3,
    kParamTypeText = 4,
};

constexpr uint32_t kParamAutomatable = 1u;
// Shown by hosts as an on/off switch.
constexpr uint32_t kParamSwitch = 2u;

// from01 as plain numbers, so that the audio thread converts without a
// virtual call. kParamMapLinear: (x * scale + offset) * rate. kParamMapStepped:
// k = floor(x * scale), at most lastStep, then (k * step + offset) * rate.
// kParamMapCall: only from01 itself knows.
enum KParamMapKind : uint32_t {
    kParamMapCall = 0,
    kParamMapLinear = 1,
    kParamMapStepped = 2,
};
struct KParamLinearMap {
    uint32_t kind = kParamMapCall;
    float scale = 1.0f;
    float offset = 0.0f;
    float step = 1.0f;
    float lastStep = 0.0f;
    float rate = 1.0f;
};

class KParameter {
public:
    virtual ~KParameter() {}
    virtual const char* name() { return paramName; }
    virtual const char* label() { return paramLabel; }
    virtual void label(const char* text) { paramLabel = text; }
    // Writes the text for `normalized` into `buffer` (`bytes` of it,
    // terminator included, at least 1; a longer text is cut) and returns it.
    virtual const char* displayText(float normalized, char* buffer, uint32_t bytes);
    virtual float defaultValue() { return defaultNormalized; }
    // Whether the host's value `normalized` is the default as the host was
    // given it: a host that never set the parameter, or set back what it read.
    virtual bool isDefault(float normalized) { return normalized == defaultValue(); }
    // The parameter that does the arithmetic: this one, or the one a
    // wrapper (one that only changes the texts) holds.
    virtual KParameter* unwrapped() { return this; }
    virtual uint32_t flags() { return paramFlags; }
    virtual int32_t index() { return paramIndex; }
    virtual void index(int32_t i) { paramIndex = i; }
    virtual float from01(float normalized) { return normalized; }
    virtual float to01(float plain) { return plain; }
    virtual void* widget() { return widgetHandle; }
    virtual void widget(void* handle) { widgetHandle = handle; }
    // What from01 computes, for normalised values in [0, 1], as a map; a
    // class that overrides from01 overrides this too. The caller checks the
    // map against from01 and calls from01 where they differ.
    virtual KParamLinearMap linearMap() { return KParamLinearMap{}; }
    // How many values from01 steps through; 0 for a continuous parameter.
    virtual int32_t stepValues() { return 0; }

    // Pointers first, so that a derived class's first members fill the
    // tail, a smaller heap block each.
    const char* paramName = "";
    const char* paramLabel = "";
    void* widgetHandle = nullptr;
    int32_t paramType = 0;
    float defaultNormalized = 0.0f;
    uint32_t paramFlags = kParamAutomatable;
    int32_t paramIndex = -1;
};

// The parameter's linearMap where it gives from01's bits on a set of probes,
// else a map of kind kParamMapCall. Loading or request thread.
KParamLinearMap KParamCheckedMap(KParameter& parameter);

// No NaN or infinity leaves from01, to01 or the default, whatever the bounds:
// a bound that is not finite counts as absent (0 below, 1 above), equal
// bounds hold their one value, reversed bounds map as given (a stepped range
// then steps downwards), and a range wider than float arithmetic can hold is
// mapped in double. Ordinary ranges take the single-precision formulas alone.
class KParamFloat : public KParameter {
public:
    KParamFloat(const char* name, float minimum, float maximum, float defaultPlain);
    ~KParamFloat() override {}
    float from01(float normalized) override;
    float to01(float plain) override;
    KParamLinearMap linearMap() override;
    int32_t stepValues() override { return stepped ? stepCount : 0; }

    // from01 without the exact default: the range's own arithmetic.
    float formula(float normalized) const;
    // `plain` held inside the range, its bounds times `scale`.
    float heldAt(float plain, float scale) const;
    // The normalised value near `plain` / `scale` whose formula, times
    // `scale`, is `plain` exactly, looked for over a few neighbours; else
    // the nearest guess. Lets the audio thread's linear map hit a default.
    float exactNormalized(float plain, float scale) const;

protected:
    // The slow paths, taken only when the single-precision result is not
    // finite.
    float plainFor(float normalized) const;
    float normalizedFor(float plain) const;
    float toNormalized(float plain) const;

public:

    float minValue = 0.0f;
    float maxValue = 0.0f;
    float stepSize = 0.0f;
    float valueRange = 0.0f;
    float inverseRange = 0.0f;
    bool stepped = false;
    int32_t stepCount = 1;
    // What from01 gives for defaultNormalized.
    float exactDefault = 0.0f;
};

class KParamInt : public KParamFloat {
public:
    KParamInt(const char* name, float minimum, float maximum, float defaultPlain);
    ~KParamInt() override {}
    const char* displayText(float normalized, char* buffer, uint32_t bytes) override;
};

class KParamText : public KParamInt {
public:
    KParamText(const char* name, const char* const* texts, uint32_t textCount,
               uint32_t defaultIndex);
    ~KParamText() override {}
    // Never reads outside the table: below 0 or NaN shows the first entry,
    // at or past the end the last; an empty table shows the empty text.
    const char* displayText(float normalized, char* buffer, uint32_t bytes) override;

    const char* const* texts = nullptr;
    uint32_t textCount = 0;
};
