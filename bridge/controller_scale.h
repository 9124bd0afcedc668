// The value a MIDI controller gives the control port a DSSI plug-in maps it
// to. dssi.h leaves the scaling to the host; this is the rule (README):
// value/127 of the way between the port's bounds (times the rate for a
// sample-rate port), geometrically for a logarithmic port whose bounds are
// both above 0, a toggle on from 64, an integer port at the nearest whole
// number, halves up. 0 and 127 give the bounds exactly.
#pragma once

#include "k_ladspa.h"

// `value` 0 to 127; `rate` the instance's.
float KControllerValue(const KLadspaPort& port, unsigned int value, float rate);
