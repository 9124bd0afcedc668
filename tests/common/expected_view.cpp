#include "expected_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kbridgecheck {

namespace {

// Toward zero, saturating at the 32-bit ends, NaN to 0.
int32_t truncate32(float x) {
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x >= -2147483648.0f) return static_cast<int32_t>(x);
    return x < 0.0f ? INT32_MIN : 0;
}

// Half away from zero, the half added in single precision.
float roundHalfAway(float x) {
    return static_cast<float>(truncate32(x < 0.0f ? x - 0.5f : x + 0.5f));
}

std::string textOr(const char* text, const char* fallback) {
    return text != nullptr ? std::string(text) : std::string(fallback);
}

void makeRange(ExpectedParameter& p, float minimum, float maximum, float defaultPlain,
               bool stepped) {
    p.minimum = minimum;
    p.valueRange = maximum - minimum;
    p.inverseRange = 1.0f / p.valueRange;
    p.stepped = stepped;
    p.stepCount = stepped ? truncate32(roundHalfAway(p.valueRange) + 1.0f) : 1;
    p.defaultNormalized = (defaultPlain - minimum) * p.inverseRange;
}

// An integer port steps over the whole numbers inside its bounds, from the
// lower bound's side; its default is the whole number nearest the port's,
// halves up, inside them. Bounds without a whole number between keep their
// range.
void wholeNumbers(ExpectedParameter& p) {
    const bool down = p.upper < p.lower;
    const float first = down ? std::floor(p.lower) : std::ceil(p.lower);
    const float last = down ? std::ceil(p.upper) : std::floor(p.upper);
    if (down ? first < last : first > last) {
        makeRange(p, p.lower, p.upper, p.portDefault, true);
        return;
    }
    const float nearest = std::floor(p.portDefault + 0.5f);
    p.portDefault = std::min(std::max(nearest, std::min(first, last)), std::max(first, last));
    makeRange(p, first, last, p.portDefault, true);
}

}  // namespace

// Within 4 steps of the plain guess, nearest first and above before below,
// the normalised value that the port receives as `plain` exactly at `rate`;
// else the guess.
float exactNormalized(const ExpectedParameter& p, float plain, uint32_t rate) {
    const float scale = p.sampleRate ? static_cast<float>(rate) : 1.0f;
    const float guess = ((scale != 0.0f ? plain / scale : plain) - p.minimum) * p.inverseRange;
    const auto at = [&](float x) { return p.from01(x) * scale; };
    float above = guess, below = guess;
    for (int step = 0; step < 4; ++step) {
        if (at(above) == plain) return above;
        if (at(below) == plain) return below;
        above = std::nextafter(above, 2.0f);
        below = std::nextafter(below, -1.0f);
    }
    return guess;
}

void portRange(const LADSPA_PortRangeHint& hint, float& lower, float& upper, float& defaultValue) {
    double unrounded = 0.0;
    portRange(hint, lower, upper, defaultValue, unrounded);
}

void portRange(const LADSPA_PortRangeHint& hint, float& lower, float& upper, float& defaultValue,
               double& unrounded) {
    const LADSPA_PortRangeHintDescriptor h = hint.HintDescriptor;
    lower = LADSPA_IS_HINT_BOUNDED_BELOW(h) ? hint.LowerBound : 0.0f;
    upper = LADSPA_IS_HINT_BOUNDED_ABOVE(h) ? hint.UpperBound : 1.0f;
    const double lo = lower;
    const double hi = upper;
    // ladspa.h: geometric on a logarithmic port with both bounds above 0.
    const bool geometric = LADSPA_IS_HINT_LOGARITHMIC(h) && lo > 0.0 && hi > 0.0;
    // Unrounded, so that a default in multiples of the rate is rounded once,
    // after the rate.
    const auto between = [&](double t) {
        return geometric ? std::exp(std::log(lo) * (1.0 - t) + std::log(hi) * t)
                         : lo * (1.0 - t) + hi * t;
    };
    bool fixed = false;
    double value = 0.0;
    switch (h & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: value = lower; break;
    case LADSPA_HINT_DEFAULT_LOW: value = between(0.25); break;
    case LADSPA_HINT_DEFAULT_MIDDLE: value = between(0.5); break;
    case LADSPA_HINT_DEFAULT_HIGH: value = between(0.75); break;
    case LADSPA_HINT_DEFAULT_MAXIMUM: value = upper; break;
    case LADSPA_HINT_DEFAULT_0: value = 0.0; fixed = true; break;
    case LADSPA_HINT_DEFAULT_1: value = 1.0; fixed = true; break;
    case LADSPA_HINT_DEFAULT_100: value = 100.0; fixed = true; break;
    case LADSPA_HINT_DEFAULT_440: value = 440.0; fixed = true; break;
    default: value = 0.0; break;  // no default: 0, held inside below
    }
    // Held inside the declared bounds, whichever way round they are; a fixed
    // number on a sample-rate port only at a known rate.
    if (!(fixed && LADSPA_IS_HINT_SAMPLE_RATE(h))) {
        const bool below = LADSPA_IS_HINT_BOUNDED_BELOW(h), above = LADSPA_IS_HINT_BOUNDED_ABOVE(h);
        const double low = below && above ? std::min(lo, hi) : lo;
        const double high = below && above ? std::max(lo, hi) : hi;
        if (below && value < low) value = low;
        if (above && value > high) value = high;
    }
    unrounded = value;
    defaultValue = static_cast<float>(value);
}

float ExpectedParameter::from01(float x) const {
    if (!stepped) return x * valueRange + minimum;
    const float count = static_cast<float>(stepCount);
    float k = std::floor(x * count);
    if (k >= count) k = count - 1.0f;
    return k * (valueRange < 0.0f ? -1.0f : 1.0f) + minimum;
}

float ExpectedParameter::delivered(float x, uint32_t rate) const {
    const float plain = from01(x);
    return sampleRate ? plain * static_cast<float>(rate) : plain;
}

float ExpectedParameter::untouchedNormalized(uint32_t rate) const {
    if (!fixedDefault) return defaultNormalized;
    return exactNormalized(*this, untouchedPlain(rate), rate);
}

float ExpectedParameter::untouchedPlain(uint32_t rate) const {
    const float r = static_cast<float>(rate);
    if (kind == ParamKind::Toggle) return portDefault >= 1.0f ? 1.0f : 0.0f;
    if (!sampleRate) return portDefault;
    if (!fixedDefault) return static_cast<float>(unroundedDefault * r);
    const float a = minimum * r, b = (minimum + valueRange) * r;
    return std::min(std::max(portDefault, std::min(a, b)), std::max(a, b));
}

std::string ExpectedView::effectNameText() const {
    return cutToField(effectName, 32 - 3) + "_64";
}

ExpectedView expectedView(const LADSPA_Descriptor& d) {
    ExpectedView v;
    v.effectName = textOr(d.Name, "plugin name");
    v.vendor = textOr(d.Maker, "plugin author");
    v.product = textOr(d.Name, "plugin description");
    v.label = textOr(d.Label, "");
    v.ladspaId = d.UniqueID;
    v.idHash = fnv1a32(std::to_string(d.UniqueID) + ":" + v.label);

    for (unsigned long i = 0; i < d.PortCount; ++i) {
        const LADSPA_PortDescriptor pd = d.PortDescriptors[i];
        const std::string name = textOr(d.PortNames != nullptr ? d.PortNames[i] : nullptr, "");
        const bool input = LADSPA_IS_PORT_INPUT(pd);
        const bool output = LADSPA_IS_PORT_OUTPUT(pd);
        if (LADSPA_IS_PORT_AUDIO(pd)) {
            if (input) {
                v.audioInputs.push_back(i);
                v.inputLabels.push_back(name);
            }
            if (output) {
                v.audioOutputs.push_back(i);
                v.outputLabels.push_back(name);
            }
        }
        if (!LADSPA_IS_PORT_CONTROL(pd)) continue;
        if (output) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (v.latencyOutput < 0 && (lower == "latency" || lower == "_latency"))
                v.latencyOutput = static_cast<int>(v.controlOutputs.size());
            v.controlOutputs.push_back(i);
        }
        if (!input) continue;
        v.controlInputs.push_back(i);

        const LADSPA_PortRangeHint& hint = d.PortRangeHints[i];
        ExpectedParameter p;
        p.port = i;
        p.name = name;
        portRange(hint, p.lower, p.upper, p.portDefault, p.unroundedDefault);
        if (LADSPA_IS_HINT_TOGGLED(hint.HintDescriptor)) {
            // Off and On, whatever the hints say about bounds or rate; a
            // default of 1 or more starts On.
            p.kind = ParamKind::Toggle;
            makeRange(p, 0.0f, 1.0f, p.portDefault >= 1.0f ? 1.0f : 0.0f, true);
        } else {
            p.kind = LADSPA_IS_HINT_INTEGER(hint.HintDescriptor) ? ParamKind::Integer
                                                                 : ParamKind::Float;
            p.sampleRate = LADSPA_IS_HINT_SAMPLE_RATE(hint.HintDescriptor);
            const LADSPA_PortRangeHintDescriptor mask =
                hint.HintDescriptor & LADSPA_HINT_DEFAULT_MASK;
            p.fixedDefault = p.sampleRate &&
                             (mask == LADSPA_HINT_DEFAULT_0 || mask == LADSPA_HINT_DEFAULT_1 ||
                              mask == LADSPA_HINT_DEFAULT_100 || mask == LADSPA_HINT_DEFAULT_440);
            // A fixed default is in Hz while the range is in multiples of the
            // rate, which nobody knows before the first mains-on.
            const float rangeDefault =
                p.fixedDefault ? p.portDefault / kProvisionalRate : p.portDefault;
            if (p.kind == ParamKind::Integer && !p.sampleRate) {
                wholeNumbers(p);
            } else {
                makeRange(p, p.lower, p.upper, rangeDefault, p.kind == ParamKind::Integer);
                // The place in the range's own units: at a rate of 1.
                if (p.kind == ParamKind::Float)
                    p.defaultNormalized = exactNormalized(p, rangeDefault, 1);
            }
        }
        v.parameters.push_back(p);
    }
    return v;
}

uint32_t fnv1a32(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string cutToField(const std::string& text, size_t bytes) {
    return bytes == 0 ? std::string() : text.substr(0, bytes - 1);
}

}  // namespace kbridgecheck
