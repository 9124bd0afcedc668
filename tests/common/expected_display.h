// What the host's display request (the parameter's value as text) should
// show, modelled from the formats alone: a toggle "Off" or "On", an integer
// the whole number at or below its plain value, anything else in five
// characters, truncated, never in exponent notation.
#pragma once

#include <cstdint>
#include <string>

#include "expected_view.h"

namespace kbridgecheck {

// The text at normalised `x` once the instance runs at `rate`; pass rate 1
// before the first mains-on, when sample-rate ports show their declared
// multiples.
std::string expectedDisplay(const ExpectedParameter& p, float x, uint32_t rate);

// The text of a parameter the host never set, after the first mains-on at
// `rate`: the plain value the plug-in gets for its default. A fixed default
// shows its own number (440 Hz as "440.0"), as the bridge places it where it
// maps back to itself.
std::string expectedDefaultDisplay(const ExpectedParameter& p, uint32_t rate);

// The continuous format: five characters with sign and point, truncated.
std::string fiveCharacterText(double value);

}  // namespace kbridgecheck
