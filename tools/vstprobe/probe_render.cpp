/*
 * Streams a sound file block by block through a plug-in into a float WAV file. The input is opened
 * first because its sample rate is what the plug-in is started with, and the output last because
 * its channel count comes from the plug-in. Each round reads interleaved frames, spreads them over
 * one buffer per plug-in input, processes them, and interleaves the result for writing.
 */
#include "probe_render.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "probe_plugin.h"

namespace vstprobe {

using namespace kvsthost;

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace

void renderFile(const Options& options, std::ostream& out) {
    SF_INFO inInfo{};
    SoundFile in(sf_open(options.input.c_str(), SFM_READ, &inInfo));
    if (!in) throw std::runtime_error("cannot read " + options.input + ": " + sf_strerror(nullptr));
    const size_t fileChannels = inInfo.channels > 0 ? static_cast<size_t>(inInfo.channels) : 0;

    auto plugin = startPlugin(options.plugin, static_cast<float>(inInfo.samplerate), options.block,
                              options.settings, options.restore);
    Effect& fx = *plugin->effect;
    // A negative count would turn into a huge size_t, so it is raised to 0 first.
    const size_t inputs = static_cast<size_t>(std::max(fx.numInputs(), 0));
    const size_t outputs = static_cast<size_t>(std::max(fx.numOutputs(), 0));
    if (outputs == 0) throw std::runtime_error(options.plugin + ": the plug-in has no outputs");
    if (fx.record()->processReplacing == nullptr) {
        throw std::runtime_error(options.plugin + ": the plug-in has no replacing audio callback");
    }

    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = static_cast<int>(outputs);
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Opening for writing empties an existing file, so this waits until the plug-in has loaded and
    // passed the checks above.
    SoundFile outFile(sf_open(options.output.c_str(), SFM_WRITE, &outInfo));
    if (!outFile) {
        throw std::runtime_error("cannot write " + options.output + ": " + sf_strerror(nullptr));
    }

    const size_t block = static_cast<size_t>(options.block);
    std::vector<float> interleavedIn(block * std::max<size_t>(fileChannels, 1));
    std::vector<float> interleavedOut(block * outputs);
    AudioBuffers inBuffers(inputs, block);
    AudioBuffers outBuffers(outputs, block);
    float* none = nullptr;

    fx.startProcess();
    sf_count_t total = 0;
    for (;;) {
        // A count of 0 ends the loop before the modulo below could divide by zero channels.
        sf_count_t got = fileChannels > 0
                             ? sf_readf_float(in.get(), interleavedIn.data(), static_cast<sf_count_t>(block))
                             : 0;
        if (got <= 0) break;
        const size_t n = static_cast<size_t>(got);
        for (size_t k = 0; k < inputs; ++k) {
            // With 2 file channels, plug-in inputs 0, 1, 2, 3 read channels 0, 1, 0, 1.
            const size_t source = k % fileChannels;
            for (size_t i = 0; i < n; ++i) inBuffers[k][i] = interleavedIn[i * fileChannels + source];
        }
        // An output the plug-in leaves unwritten is then silent instead of repeating the previous
        // block.
        outBuffers.fill(0.0f);
        // The last block may be short: 1000 frames at block 512 run as 512 and then 488. A plug-in
        // without inputs still gets a valid array address, whose one entry is null.
        fx.process(inputs > 0 ? inBuffers.view() : &none, outBuffers.view(), static_cast<int32_t>(n));
        for (size_t c = 0; c < outputs; ++c) {
            for (size_t i = 0; i < n; ++i) interleavedOut[i * outputs + c] = outBuffers[c][i];
        }
        if (sf_writef_float(outFile.get(), interleavedOut.data(), got) != got) {
            throw std::runtime_error("cannot write " + options.output + ": " +
                                     sf_strerror(outFile.get()));
        }
        total += got;
    }
    fx.stopProcess();
    stopPlugin(*plugin);
    // Closed by hand because the deleter drops sf_close's result, and a failure here must not be
    // reported as a finished render.
    if (sf_close(outFile.release()) != 0) {
        throw std::runtime_error("cannot finish " + options.output);
    }

    out << "rendered " << total << " frames at " << inInfo.samplerate << " Hz: " << fileChannels
        << " file channel(s) -> " << inputs << " plug-in input(s) -> " << outputs
        << " output channel(s), block " << block << ", into " << options.output << "\n";
}

}  // namespace vstprobe
