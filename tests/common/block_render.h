// Runs a signal through anything with a host's process signature in blocks,
// with the same buffers for every caller, so that a bridged and a direct run
// see byte-identical input and output memory layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kbridgecheck {

using ProcessFunction = std::function<void(float** inputs, float** outputs, uint32_t frames)>;

// `input` has one vector of `frames` samples per input channel. Each block
// of at most `blockSize` frames gets a fresh copy of its input (plug-ins may
// write into their inputs) and writes at its position in the returned
// outputs, which start at `outputFill`. Audio thread (the caller's).
std::vector<std::vector<float>> renderBlocks(const ProcessFunction& process,
                                             const std::vector<std::vector<float>>& input,
                                             size_t outputs, size_t frames, size_t blockSize,
                                             float outputFill = 0.0f);

}  // namespace kbridgecheck
