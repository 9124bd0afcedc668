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
    for (size_t c = 0; c < data_.size(); ++c) pointers_[c] = data_[c].data() + frame;
    return pointers_.data();
}

std::vector<std::vector<float>> render(Effect& effect, const std::vector<std::vector<float>>& input,
                                       size_t frames, size_t blockSize, float outputFill) {
    const size_t inputs = static_cast<size_t>(std::max(effect.numInputs(), 0));
    const size_t outputs = static_cast<size_t>(std::max(effect.numOutputs(), 0));
    if (input.size() != inputs) {
        throw std::invalid_argument("render: " + std::to_string(input.size()) +
                                    " input channels for a plug-in with " + std::to_string(inputs));
    }
    for (const auto& channel : input) {
        if (channel.size() != frames) throw std::invalid_argument("render: input length differs");
    }
    if (blockSize == 0) throw std::invalid_argument("render: block size 0");

    // The plug-in gets a copy of each input block: some write into their inputs.
    AudioBuffers in(inputs, blockSize);
    AudioBuffers out(outputs, frames, outputFill);
    // Hosts pass a valid pointer array even for zero channels.
    float* none = nullptr;
    for (size_t pos = 0; pos < frames; pos += blockSize) {
        size_t n = std::min(blockSize, frames - pos);
        for (size_t c = 0; c < inputs; ++c) {
            std::copy(input[c].begin() + static_cast<std::ptrdiff_t>(pos),
                      input[c].begin() + static_cast<std::ptrdiff_t>(pos + n), in[c].begin());
        }
        float** inView = inputs > 0 ? in.view() : &none;
        float** outView = outputs > 0 ? out.view(pos) : &none;
        effect.process(inView, outView, static_cast<int32_t>(n));
    }
    std::vector<std::vector<float>> result(outputs);
    for (size_t c = 0; c < outputs; ++c) result[c] = std::move(out[c]);
    return result;
}

}  // namespace kvsthost
