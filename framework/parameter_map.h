// The audio thread's side of KParamLinearMap: from01 without a virtual call.
#pragma once

#include <cmath>
#include <cstdint>

#include "parameter.h"

// Each computes exactly what KParamFloat::from01 (times the rate) computes,
// operation for operation, so that the values are bit-identical.
inline float KParamMapLinear(const KParamLinearMap& m, float x) {
    return (x * m.scale + m.offset) * m.rate;
}
// x in [0, 1]: truncation is the floor, the product lying in [0, 2^22].
inline float KParamMapStepped(const KParamLinearMap& m, float x) {
    float k = static_cast<float>(static_cast<int32_t>(x * m.scale));
    if (k >= m.scale) k = m.lastStep;
    return (k * m.step + m.offset) * m.rate;
}
inline float KParamMapApply(const KParamLinearMap& m, float x) {
    return m.kind == kParamMapLinear ? KParamMapLinear(m, x) : KParamMapStepped(m, x);
}

// Request or loading thread: whether `map` gives the same bits as the
// parameter's from01 on a set of probes (always for kParamMapCall).
bool KParamMapMatches(KParameter& parameter, const KParamLinearMap& map);
