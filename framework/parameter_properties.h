// The parameter-properties record (opcode 56) for one parameter. Request
// thread.
#pragma once

#include <cstdint>

#include "vst_abi.h"

class KVstPlugin;

// Fills the whole record and answers 1; 0, the record untouched, for an
// index outside the parameter list.
KVstIntPtr KVstParameterPropertiesOf(KVstPlugin& plugin, int32_t index,
                                     KVstParameterProperties& properties);

// The normalised distance between neighbouring values of a parameter with
// `values` steps (at least 2): the float nearest 1 / (values - 1) from
// above, so that a host that rounds 1 + 1 / step up (Ardour 7 does) counts
// `values`, and (values - 1) steps still reach the last value.
float KStepOfValues(int32_t values);
