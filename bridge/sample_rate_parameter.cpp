#include "sample_rate_parameter.h"

#include <cmath>

namespace {

// A bound near the float limit, times the rate, would overflow.
float Limited(double plain) {
    if (plain > FLT_MAX)
        return FLT_MAX;
    return plain < -FLT_MAX ? -FLT_MAX : static_cast<float>(plain);
}

// The default's place on the range in its own units: a fixed default as if
// the rate were the provisional one.
float RangeDefault(double defaultPlain, bool fixed) {
    const float plain = static_cast<float>(defaultPlain);
    return fixed ? plain / kProvisionalRate : plain;
}

}  // namespace

KSampleRateParam::KSampleRateParam(const KRateScale* scale, const char* name, float minimum,
                                   float maximum, double defaultPlain, bool fixed, bool integer)
    : KParamInt(name, minimum, maximum, RangeDefault(defaultPlain, fixed)),
      rateScale(scale),
      fixedDefault(fixed),
      portDefault(defaultPlain),
      places(0.0f) {
    if (!integer) {
        // Continuous after all: what KParamFloat's constructor leaves.
        const float plain = RangeDefault(defaultPlain, fixed);
        paramType = kParamTypeFloat;
        stepped = false;
        stepSize = 0.0f;
        stepCount = 1;
        exactDefault = std::isfinite(plain) ? plain : minValue;
        defaultNormalized = exactNormalized(exactDefault, 1.0f);
    }
    places.store(defaultNormalized, __builtin_nanf(""));
}

float KSampleRateParam::to01(float plain) {
    const float scale = rateScale->load(std::memory_order_relaxed);
    return KParamFloat::to01(scale != 0.0f ? plain / scale : plain);
}

float KSampleRateParam::defaultValue() {
    float now, before;
    places.load(now, before);
    return fixedDefault ? now : defaultNormalized;
}

KParamLinearMap KSampleRateParam::linearMap() {
    // A placed default is from01's alone to give.
    if (fixedDefault)
        return KParamLinearMap{};
    KParamLinearMap map = KParamFloat::linearMap();
    map.rate = rateScale->load(std::memory_order_relaxed);
    return map;
}

// A continuous range shows its number as every parameter does, not as the
// whole number KParamInt would show.
const char* KSampleRateParam::displayText(float normalized, char* buffer, uint32_t bytes) {
    if (stepped)
        return KParamInt::displayText(normalized, buffer, bytes);
    return KParameter::displayText(normalized, buffer, bytes);  // NOLINT(bugprone-parent-virtual-call)
}

void KSampleRateParam::placeDefault(std::atomic<float>& hostValue) {
    if (!fixedDefault)
        return;
    const float rate = rateScale->load(std::memory_order_relaxed);
    float now, before;
    places.load(now, before);
    const float next = exactNormalized(defaultAt(rate), rate);
    float current = hostValue.load(std::memory_order_acquire);
    // Values and places are never NaN, so equality tells untouched. The
    // place kept besides the new one is what the host held, and may have
    // read.
    const bool untouched = current == now || current == before;
    places.store(next, untouched ? current : now);
    if (untouched)
        hostValue.compare_exchange_strong(current, next, std::memory_order_seq_cst);
}

float KSampleRateParam::plainAt(float normalized, float rate) {
    // Until a rate is known values show in multiples of it, a fixed default
    // at its provisional place too.
    if (isDefault(normalized) && !(fixedDefault && rate == 1.0f))
        return defaultAt(rate);
    return Limited(formula(normalized) * rate);
}

float KSampleRateParam::defaultAt(float rate) const {
    return fixedDefault ? heldAt(static_cast<float>(portDefault), rate)
                        : Limited(portDefault * static_cast<double>(rate));
}
