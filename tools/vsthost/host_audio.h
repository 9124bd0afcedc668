// Channel buffers for running signals through an effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kvsthost {

class Effect;

// Owning channel buffers with the float** view that process() takes.
class AudioBuffers {
public:
    AudioBuffers(size_t channels, size_t frames, float fill = 0.0f);
    size_t channels() const { return data_.size(); }
    size_t frames() const { return frames_; }
    std::vector<float>& operator[](size_t channel) { return data_[channel]; }
    const std::vector<float>& operator[](size_t channel) const { return data_[channel]; }
    void fill(float value);
    // Pointers to every channel, `frame` samples in. Null when there are no
    // channels. Valid until the buffers are destroyed.
    float** view(size_t frame = 0);

private:
    size_t frames_;
    std::vector<std::vector<float>> data_;
    std::vector<float*> pointers_;
};

// Anything with a host's process signature: an effect, or a LADSPA
// descriptor driven directly, so that both see the same memory layouts.
using ProcessBlock = std::function<void(float** inputs, float** outputs, uint32_t frames)>;

// `input` has one vector of `frames` samples per input channel. Each block
// of at most `blockSize` (at least 1) frames gets a fresh copy of its input
// (plug-ins may write into their inputs) and writes at its position in the
// returned `outputs` vectors, which start at `outputFill`. The pointer
// arrays end with a null, so that even zero channels get a valid array.
// Audio thread (the caller's).
std::vector<std::vector<float>> renderBlocks(const ProcessBlock& process,
                                             const std::vector<std::vector<float>>& input,
                                             size_t outputs, size_t frames, size_t blockSize,
                                             float outputFill = 0.0f);

// Runs `input` (one vector per plug-in input, all of `frames` samples; may be
// empty when the plug-in has none) through `effect` in blocks of at most
// `blockSize` frames and returns one vector per plug-in output. Outputs start
// at `outputFill` so that samples the plug-in did not write stand out.
// Throws std::invalid_argument on a channel-count or length mismatch.
// Audio thread (the caller's).
std::vector<std::vector<float>> render(Effect& effect, const std::vector<std::vector<float>>& input,
                                       size_t frames, size_t blockSize, float outputFill = 0.0f);

}  // namespace kvsthost
