// KParamFloat's from01 as a map, apart from parameter.cpp's arithmetic so
// that the two can be checked against each other (KParamMapMatches).
#include "parameter_map.h"

#include "numeric.h"

KParamLinearMap KParamFloat::linearMap() {
    KParamLinearMap m;
    if (!stepped) {
        m.kind = kParamMapLinear;
        m.scale = valueRange;
        m.offset = minValue;
        return m;
    }
    // The audio thread floors by truncation, which is exact for products in
    // [0, 2^23]; wider step counts keep the call.
    if (stepCount < 1 || stepCount > (1 << 22)) return m;
    m.kind = kParamMapStepped;
    m.scale = static_cast<float>(stepCount);
    m.lastStep = static_cast<float>(stepCount) - 1.0f;
    m.step = stepSize;
    m.offset = minValue;
    return m;
}

bool KParamMapMatches(KParameter& parameter, const KParamLinearMap& map) {
    if (map.kind == kParamMapCall) return true;
    // Both ends, the middle, the default and the edges of the first and last
    // steps: where a map that computes something else shows it.
    const float probes[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 1.0f / 3.0f, 0.999999f, 1e-7f};
    for (float x : probes) {
        if (!KSameBits(KParamMapApply(map, x), parameter.from01(x))) return false;
    }
    const float d = parameter.defaultValue();
    if (d >= 0.0f && d <= 1.0f && !KSameBits(KParamMapApply(map, d), parameter.from01(d)))
        return false;
    if (map.kind == kParamMapStepped) {
        // The first steps; a plug-in's load pays for each probe.
        for (float k = 1.0f; k <= map.lastStep && k <= 16.0f; k += 1.0f) {
            const float edge = k / map.scale;
            const float pair[] = {edge, KNextAfter(edge, 0.0f)};
            for (float x : pair) {
                if (!KSameBits(KParamMapApply(map, x), parameter.from01(x))) return false;
            }
        }
    }
    return true;
}

KParamLinearMap KParamCheckedMap(KParameter& parameter) {
    const KParamLinearMap map = parameter.linearMap();
    return KParamMapMatches(parameter, map) ? map : KParamLinearMap{};
}
