/*
 * Runs whole signals through a plug-in in blocks, and lends channel buffers as the pointer arrays
 * that a process call takes. render() checks the input against the effect's channel counts and
 * then passes renderBlocks() a lambda that calls the effect; renderBlocks() cuts the signal and
 * sets the pointers for whatever callable it is given. The effect must be ready to process
 * beforehand, since nothing here opens it or switches it on.
 */
#include "host_audio.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "host_effect.h"

namespace kvsthost {

AudioBuffers::AudioBuffers(size_t channels, size_t frames, float fill)
    : frames_(frames), data_(channels, std::vector<float>(frames, fill)), pointers_(channels) {}

void AudioBuffers::fill(float value) {
    for (auto& channel : data_) std::fill(channel.begin(), channel.end(), value);
}

float** AudioBuffers::view(size_t frame) {
    if (data_.empty()) return nullptr;
    // The one pointer array is refilled by each call, so a later view() at another frame also
    // moves the array handed out before. `frame` may not exceed the channel length.
    for (size_t c = 0; c < data_.size(); ++c) pointers_[c] = data_[c].data() + frame;
    return pointers_.data();
}

std::vector<std::vector<float>> render(Effect& effect, const std::vector<std::vector<float>>& input,
                                       size_t frames, size_t blockSize, float outputFill) {
    // A negative count would become a huge size_t, so it is treated as zero.
    const size_t inputs = static_cast<size_t>(std::max(effect.numInputs(), 0));
    const size_t outputs = static_cast<size_t>(std::max(effect.numOutputs(), 0));
    if (input.size() != inputs) {
        throw std::invalid_argument("render: " + std::to_string(input.size()) +
                                    " input channels for a plug-in with " + std::to_string(inputs));
    }
    for (const auto& channel : input) {
        if (channel.size() != frames) throw std::invalid_argument("render: input length differs");
    }
    // With a step of zero the loop in renderBlocks() would never advance.
    if (blockSize == 0) throw std::invalid_argument("render: block size 0");

    return renderBlocks(
        [&](float** in, float** out, uint32_t n) {
            effect.process(in, out, static_cast<int32_t>(n));
        },
        input, outputs, frames, blockSize, outputFill);
}

std::vector<std::vector<float>> renderBlocks(const ProcessBlock& process,
                                             const std::vector<std::vector<float>>& input,
                                             size_t outputs, size_t frames, size_t blockSize,
                                             float outputFill) {
    std::vector<std::vector<float>> in(input.size(), std::vector<float>(blockSize));
    std::vector<std::vector<float>> out(outputs, std::vector<float>(frames, outputFill));
    std::vector<float*> inPointers(in.size() + 1, nullptr);
    std::vector<float*> outPointers(outputs + 1, nullptr);
    for (size_t pos = 0; pos < frames; pos += blockSize) {
        // The last block may be short: 600 frames in blocks of 256 give 256, 256 and 88. The input
        // buffers keep older samples beyond `n`.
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

}  // namespace kvsthost
