#include "parameter.h"

#include <cmath>

#include "number_text.h"
#include "numeric.h"

char KParameter::sharedDisplay[kParamDisplayBytes] = {};

const char* KParameter::displayText(float normalized) {
    KFloatToString(displayBuffer, from01(normalized), 5, 0);
    return displayBuffer;
}

KParamFloat::KParamFloat(const char* name, float minimum, float maximum, float defaultPlain) {
    paramType = kParamTypeFloat;
    paramName = name;
    minValue = minimum;
    maxValue = maximum;
    stepSize = 0.0f;
    valueRange = maximum - minimum;
    // A zero range gives infinity here and a NaN default; nothing divides later.
    inverseRange = 1.0f / valueRange;
    stepped = false;
    stepCount = 1;
    defaultNormalized = (defaultPlain - minimum) * inverseRange;
}

// Runs on the audio thread: reads only fields fixed at construction.
float KParamFloat::from01(float normalized) {
    if (!stepped)
        return normalized * valueRange + minValue;
    // Equal shares of the normalised range per step; 1.0 falls into the last.
    // Kept in float so that no value can make an integer conversion undefined.
    float k = std::floor(normalized * static_cast<float>(stepCount));
    if (k >= static_cast<float>(stepCount))
        k = static_cast<float>(stepCount) - 1.0f;
    return k * stepSize + minValue;
}

float KParamFloat::to01(float plain) {
    return (plain - minValue) * inverseRange;
}

KParamInt::KParamInt(const char* name, float minimum, float maximum, float defaultPlain)
    : KParamFloat(name, minimum, maximum, defaultPlain) {
    paramType = kParamTypeInt;
    stepSize = 1.0f;
    stepped = true;
    stepCount = KTrunc32(KRound(valueRange) + 1.0f);
}

const char* KParamInt::displayText(float normalized) {
    const int32_t whole = KTrunc32(std::floor(from01(normalized)));
    KIntToString(displayBuffer, whole, 10, 10, 0);
    return displayBuffer;
}

KParamText::KParamText(const char* name, const char* const* table, uint32_t count,
                       uint32_t defaultIndex)
    : KParamInt(name, 0.0f, static_cast<float>(count) - 1.0f,
                static_cast<float>(defaultIndex)),
      texts(table), textCount(count) {
    paramType = kParamTypeText;
}

const char* KParamText::displayText(float normalized) {
    const char* text = "";
    if (texts != nullptr && textCount > 0) {
        const float position = std::floor(from01(normalized));
        uint32_t i = 0;
        if (position >= static_cast<float>(textCount))
            i = textCount - 1;
        else if (position >= 0.0f)
            i = static_cast<uint32_t>(position);
        if (texts[i] != nullptr)
            text = texts[i];
    }
    // Entries are at most 255 characters; a longer one is cut, not overrun.
    uint32_t n = 0;
    while (n < kParamDisplayBytes - 1 && text[n] != '\0') {
        displayBuffer[n] = text[n];
        ++n;
    }
    displayBuffer[n] = '\0';
    return displayBuffer;
}
