// Parameters of LADSPA ports hinted LADSPA_HINT_SAMPLE_RATE, whose bounds are
// multiples of the sample rate. The range stays as declared; every plain
// value is multiplied by the instance's rate, so the display (which converts
// through from01) and the value delivered to the port agree.
#pragma once

#include <atomic>
#include <cfloat>

#include "parameter.h"

// Written on the request thread when the instance is created; read by from01
// on the audio thread and by displayText on a request thread. 1 until then,
// so that the display shows the declared multiples.
using KRateScale = std::atomic<float>;

// Request thread, audio stopped: a fixed default (440 Hz) that no value of a
// range of multiples of the rate may hit exactly at this rate is given to
// the port exactly where the parameter was placed for it.
struct KRatePin {
    void pin(float normalized, float plain) {
        pinnedNormalized = normalized;
        pinnedPlain = plain;
    }
    // NaN: nothing pinned, since no value compares equal to it.
    float pinnedNormalized = __builtin_nanf("");
    float pinnedPlain = 0.0f;
};

template <class Range>
class KSampleRateParam : public Range, public KRatePin {
public:
    KSampleRateParam(const KRateScale* scale, const char* name, float minimum, float maximum,
                     float defaultPlain)
        : Range(name, minimum, maximum, defaultPlain), rateScale(scale) {}
    ~KSampleRateParam() override {}

    float from01(float normalized) override {
        if (normalized == pinnedNormalized)
            return pinnedPlain;
        const float plain =
            Range::from01(normalized) * rateScale->load(std::memory_order_relaxed);
        // A bound near the float limit, times the rate, would overflow.
        if (plain > FLT_MAX)
            return FLT_MAX;
        return plain < -FLT_MAX ? -FLT_MAX : plain;
    }

    float to01(float plain) override {
        const float scale = rateScale->load(std::memory_order_relaxed);
        return Range::to01(scale != 0.0f ? plain / scale : plain);
    }
    KParamLinearMap linearMap() override {
        // A pinned value is from01's alone to give.
        if (pinnedNormalized == pinnedNormalized)
            return KParamLinearMap{};
        KParamLinearMap map = Range::linearMap();
        map.rate = rateScale->load(std::memory_order_relaxed);
        return map;
    }

    const KRateScale* rateScale;
};
