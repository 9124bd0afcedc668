#include "parameter.h"

#include <cfloat>
#include <cmath>

#include "number_text.h"
#include "numeric.h"
#include "text_copy.h"

namespace {

// At most `bytes` of `text`, terminator included.
const char* CutInto(char* buffer, uint32_t bytes, const char* text) {
    KCopyText(buffer, bytes, text);
    return buffer;
}

// Room for any number the display writes: 11 characters and the terminator.
constexpr unsigned kNumberBytes = 16;

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// Saturates at the largest finite floats; a NaN gives `nan`.
float ToFiniteFloat(double value, float nan) {
    if (!(value == value))
        return nan;
    if (value > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    if (value < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    return static_cast<float>(value);
}

}  // namespace

KParamFloat::KParamFloat(const char* name, float minimum, float maximum, float defaultPlain) {
    paramType = kParamTypeFloat;
    paramName = name;
    minValue = FiniteOr(minimum, 0.0f);
    maxValue = FiniteOr(maximum, 1.0f);
    stepSize = 0.0f;
    valueRange = maxValue - minValue;
    // Infinite for a zero or tiny range and 0 for one that overflowed; the
    // conversions notice and take their slow paths.
    inverseRange = 1.0f / valueRange;
    stepped = false;
    stepCount = 1;
    exactDefault = FiniteOr(defaultPlain, minValue);
    defaultNormalized = exactNormalized(exactDefault, 1.0f);
}

float KParamFloat::heldAt(float plain, float scale) const {
    const float a = ToFiniteFloat(static_cast<double>(minValue) * scale, minValue);
    const float b = ToFiniteFloat(static_cast<double>(maxValue) * scale, maxValue);
    const float low = a < b ? a : b, high = a < b ? b : a;
    return plain < low ? low : plain > high ? high : plain;
}

float KParamFloat::exactNormalized(float plain, float scale) const {
    const float guess = toNormalized(scale != 0.0f ? plain / scale : plain);
    float above = guess, below = guess;
    for (int step = 0; step < 4; ++step) {
        if (formula(above) * scale == plain) return above;
        if (formula(below) * scale == plain) return below;
        above = KNextAfter(above, 2.0f);
        below = KNextAfter(below, -1.0f);
    }
    return guess;
}

// Runs on the audio thread: reads only fields fixed at construction.
float KParamFloat::from01(float normalized) {
    // Stepped ranges hit their whole-numbered default by themselves.
    if (normalized == defaultNormalized && !stepped) return exactDefault;
    return formula(normalized);
}

float KParamFloat::formula(float normalized) const {
    float plain;
    if (!stepped) {
        plain = normalized * valueRange + minValue;
    } else {
        // Equal shares of the normalised range per step; 1.0 falls into the
        // last. Kept in float so that no value can make an integer
        // conversion undefined.
        float k = KFloor(normalized * static_cast<float>(stepCount));
        if (k >= static_cast<float>(stepCount))
            k = static_cast<float>(stepCount) - 1.0f;
        plain = k * stepSize + minValue;
    }
    return std::isfinite(plain) ? plain : plainFor(normalized);
}

float KParamFloat::plainFor(float normalized) const {
    if (!(normalized == normalized))
        return minValue;
    const double x = normalized;
    if (!stepped)
        return ToFiniteFloat(x * (static_cast<double>(maxValue) - minValue) + minValue, minValue);
    double k = KFloor(x * stepCount);
    if (k >= stepCount)
        k = stepCount - 1.0;
    return ToFiniteFloat(k * stepSize + minValue, minValue);
}

float KParamFloat::to01(float plain) { return toNormalized(plain); }

float KParamFloat::toNormalized(float plain) const {
    const float normalized = (plain - minValue) * inverseRange;
    // An overflowed range has an inverse of 0, which would map everything to 0.
    return std::isfinite(normalized) && std::isfinite(valueRange) ? normalized
                                                                   : normalizedFor(plain);
}

float KParamFloat::normalizedFor(float plain) const {
    const double range = static_cast<double>(maxValue) - minValue;
    // Equal bounds: every value is the one the parameter holds.
    if (range == 0.0 || !(plain == plain))
        return 0.0f;
    return ToFiniteFloat((static_cast<double>(plain) - minValue) / range, 0.0f);
}

const char* KParameter::displayText(float normalized, char* buffer, uint32_t bytes) {
    char number[kNumberBytes];
    KFloatToString(number, from01(normalized), 5, 0);
    return CutInto(buffer, bytes, number);
}

KParamInt::KParamInt(const char* name, float minimum, float maximum, float defaultPlain)
    : KParamFloat(name, minimum, maximum, defaultPlain) {
    paramType = kParamTypeInt;
    // Reversed bounds step from the minimum down to the maximum.
    stepSize = valueRange < 0.0f ? -1.0f : 1.0f;
    stepped = true;
    stepCount = KTrunc32(KRound(std::fabs(valueRange)) + 1.0f);
    // The step the default falls into is the default.
    defaultNormalized = toNormalized(exactDefault);
    exactDefault = formula(defaultNormalized);
}

const char* KParamInt::displayText(float normalized, char* buffer, uint32_t bytes) {
    const int32_t whole = KTrunc32(KFloor(from01(normalized)));
    char number[kNumberBytes];
    KIntToString(number, whole, 10, 10, 0);
    return CutInto(buffer, bytes, number);
}

KParamText::KParamText(const char* name, const char* const* table, uint32_t count,
                       uint32_t defaultIndex)
    : KParamInt(name, 0.0f, static_cast<float>(count) - 1.0f,
                static_cast<float>(defaultIndex)),
      texts(table), textCount(count) {
    paramType = kParamTypeText;
}

const char* KParamText::displayText(float normalized, char* buffer, uint32_t bytes) {
    const char* text = "";
    if (texts != nullptr && textCount > 0) {
        const float position = KFloor(from01(normalized));
        uint32_t i = 0;
        if (position >= static_cast<float>(textCount))
            i = textCount - 1;
        else if (position >= 0.0f)
            i = static_cast<uint32_t>(position);
        if (texts[i] != nullptr)
            text = texts[i];
    }
    // A longer entry than the buffer holds is cut, not overrun.
    return CutInto(buffer, bytes, text);
}
