// A fixed, deterministic test signal: two sines, a little noise and a few
// impulses per channel, each channel different, peak below 0.9.
#pragma once

#include <cstddef>
#include <vector>

namespace kbridgecheck {

std::vector<std::vector<float>> testSignal(size_t channels, size_t frames);

}  // namespace kbridgecheck
