/*
 * Cuts a signal into blocks for a process callback, reusing one scratch buffer per input channel
 * while each output channel fills one full-length vector.
 */
#include "block_render.h"

#include <algorithm>

namespace kbridgecheck {

std::vector<std::vector<float>> renderBlocks(const ProcessFunction& process,
                                             const std::vector<std::vector<float>>& input,
                                             size_t outputs, size_t frames, size_t blockSize,
                                             float outputFill) {
    std::vector<std::vector<float>> in(input.size(), std::vector<float>(blockSize));
    std::vector<std::vector<float>> out(outputs, std::vector<float>(frames, outputFill));
    // The spare slot keeps data() a non-null array even with zero channels.
    std::vector<float*> inPointers(in.size() + 1, nullptr);
    std::vector<float*> outPointers(outputs + 1, nullptr);
    for (size_t pos = 0; pos < frames; pos += blockSize) {
        // The last block may be short: 600 frames at blockSize 256 give 256, 256 and 88. A
        // blockSize of 0 would never advance pos.
        const size_t n = std::min(blockSize, frames - pos);
        for (size_t c = 0; c < in.size(); ++c) {
            std::copy(input[c].begin() + static_cast<std::ptrdiff_t>(pos),
                      input[c].begin() + static_cast<std::ptrdiff_t>(pos + n), in[c].begin());
            inPointers[c] = in[c].data();
        }
        for (size_t c = 0; c < outputs; ++c) outPointers[c] = out[c].data() + pos;
        process(inPointers.data(), outPointers.data(), static_cast<uint32_t>(n));
    }
    return out;
}

}  // namespace kbridgecheck
