// Parameters of LADSPA ports hinted LADSPA_HINT_SAMPLE_RATE, whose bounds are
// multiples of the sample rate. The range stays as declared; every plain
// value is multiplied by the instance's rate, so the display (which converts
// through from01) and the value delivered to the port agree.
#pragma once

#include <atomic>

#include "parameter.h"

// Written on the request thread when the instance is created; read by from01
// on the audio thread and by displayText on a request thread. 1 until then,
// so that the display shows the declared multiples.
using KRateScale = std::atomic<float>;

template <class Range>
class KSampleRateParam : public Range {
public:
    KSampleRateParam(const KRateScale* scale, const char* name, float minimum, float maximum,
                     float defaultPlain)
        : Range(name, minimum, maximum, defaultPlain), rateScale(scale) {}
    ~KSampleRateParam() override {}

    float from01(float normalized) override {
        return Range::from01(normalized) * rateScale->load(std::memory_order_relaxed);
    }
    float to01(float plain) override {
        const float scale = rateScale->load(std::memory_order_relaxed);
        return Range::to01(scale != 0.0f ? plain / scale : plain);
    }
    KParamLinearMap linearMap() override {
        KParamLinearMap map = Range::linearMap();
        map.rate = rateScale->load(std::memory_order_relaxed);
        return map;
    }

    const KRateScale* rateScale;
};
