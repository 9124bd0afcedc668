// The parameters of a descriptor's control inputs: the kind of parameter
// each port gets, and the set of them the instances of one descriptor share.
// Loading and request threads.
#pragma once

#include <cstdint>

#include "descriptor_share.h"
#include "k_ladspa.h"
#include "parameter.h"
#include "sample_rate_parameter.h"

class KWrapperConfig;

// A toggle's values are 0 and 1 whatever its hints; only ranges scale.
inline bool ScalesWithRate(uint32_t flags) {
    return (flags & kPortSampleRate) != 0 && (flags & kPortToggled) == 0;
}

// The parameter NewParameter made for a port that scales with the rate.
inline KSampleRateParam* AsRateParam(KParameter* parameter) {
    return static_cast<KSampleRateParam*>(parameter);
}

// The parameter of one control input; `scale` is the instance's rate for a
// port that scales with it. Null when memory ran out.
KParameter* NewParameter(const KLadspaPort& port, const KRateScale* scale);

// Parameter k for control input k, null where the port scales with the rate
// (each instance has its own rate); the pointers follow the head, then the
// audio thread's map for each (from01 itself where the port scales).
struct KSharedParameters {
    KShared share;
    uint32_t count;
    KParameter** items() { return reinterpret_cast<KParameter**>(this + 1); }
    KParamLinearMap* maps() { return reinterpret_cast<KParamLinearMap*>(items() + count); }
};
static_assert(sizeof(KSharedParameters) % alignof(KParameter*) == 0, "pointers follow the head");
static_assert(alignof(KParamLinearMap) <= alignof(KParameter*), "maps follow the pointers");

// The set of `lib`'s descriptor: the one another instance built, or a new
// one offered to the next; one reference more for the caller. Null when
// memory ran out.
KSharedParameters* KTakeSharedParameters(const KLadspa& lib, const KWrapperConfig& config);
// Drops the caller's reference; the last frees the set.
void KDropSharedParameters(KSharedParameters* set);
