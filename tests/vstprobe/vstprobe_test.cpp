// vstprobe run as a user runs it, on a third-party plug-in.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "vst_host.h"

namespace {

// Starts vstprobe as a separate process on an installed plug-in and judges it by exit status,
// output and the files it writes. The printed facts are compared with what the test host reads
// from the same plug-in, and rendering is checked by reading the WAV file back. Every test here is
// skipped when the plug-in is not installed.
const char* const kPlugin = "/usr/lib/vst/3BandEQ-vst.so";

using ProbeRun = ktest::ProgramRun;

// Arguments are split at white space with no quoting, so a path containing a space would fall
// apart. An empty text runs the program with no arguments.
ProbeRun runProbe(const std::string& arguments) {
    std::vector<std::string> words{VSTPROBE};
    std::istringstream in(arguments);
    for (std::string word; in >> word;) words.push_back(word);
    // Tests may run in parallel: one set of files per test.
    return ktest::runProgram(words, ::testing::TempDir(),
                             std::string("vstprobe_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class VstProbe : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!std::ifstream(kPlugin)) GTEST_SKIP() << kPlugin << " not installed (dpf-plugins-vst)";
    }
};

TEST_F(VstProbe, PrintsWhatTheHostSees) {
    ProbeRun run = runProbe(std::string("--rate 44100 ") + kPlugin);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;

    // Compare with what our host reads directly, not with texts that change
    // between plug-in releases.
    kvsthost::Host host;
    std::string error;
    // Accepts the older entry name too, since a third-party plug-in may export only that one.
    auto library = kvsthost::Library::load(kPlugin, error, kvsthost::Library::Mode::Shared,
                                           kvsthost::Library::Entry::VSTPluginMainOrMain);
    ASSERT_TRUE(library) << error;
    auto fx = kvsthost::Effect::create(library, host);
    ASSERT_TRUE(fx);
    fx->open();
    char id[16];
    // The hexadecimal form shows the bits as unsigned, while the decimal one below keeps the sign:
    // an id of -1 would read 0xFFFFFFFF (-1).
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(fx->uniqueId()));
    // The line ends are part of the search, so that a count of 2 is not found in a printed 2x or
    // 20.
    const std::vector<std::string> expected = {
        "effect:      " + fx->getEffectName().text + "\n",
        "unique id:   " + std::string(id) + " (" + std::to_string(fx->uniqueId()) + ")",
        "inputs:      " + std::to_string(fx->numInputs()) + "\n",
        "outputs:     " + std::to_string(fx->numOutputs()) + "\n",
        "parameters:  " + std::to_string(fx->numParams()) + "\n",
        "host:        44100 Hz",
    };
    for (const std::string& line : expected) EXPECT_NE(run.out.find(line), std::string::npos) << line;
    for (int i = 0; i < fx->numParams(); ++i) {
        EXPECT_NE(run.out.find("  " + fx->getParameterName(i).text + " "), std::string::npos) << i;
    }
}

TEST_F(VstProbe, RendersAWavFile) {
    const std::string input = ::testing::TempDir() + "vstprobe_render_in.wav";
    const std::string output = ::testing::TempDir() + "vstprobe_render_out.wav";
    const int frames = 1000;
    SF_INFO inInfo{};
    inInfo.samplerate = 44100;
    inInfo.channels = 1;
    inInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* in = sf_open(input.c_str(), SFM_WRITE, &inInfo);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    std::vector<float> sine(frames);
    // A step of 0.06 radians at 44100 Hz is a tone of about 421 Hz, and the peak of 0.5 leaves
    // headroom.
    for (int i = 0; i < frames; ++i) sine[i] = 0.5f * std::sin(0.06f * static_cast<float>(i));
    ASSERT_EQ(sf_writef_float(in, sine.data(), frames), frames);
    // The file has to be closed before the probe reads it, since closing completes it.
    sf_close(in);
    // Removes the output of an earlier run, which could otherwise pass for this one's.
    std::remove(output.c_str());

    // A block size that does not divide the length, and a parameter change.
    ProbeRun run = runProbe("--block 300 --set 0=0.8 " + std::string(kPlugin) + " " + input + " " + output);
    ASSERT_EQ(run.status, 0) << run.err;

    SF_INFO outInfo{};
    SNDFILE* out = sf_open(output.c_str(), SFM_READ, &outInfo);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(outInfo.samplerate, 44100);
    EXPECT_EQ(outInfo.channels, 2);  // the plug-in's outputs, not the file's channels
    // Blocks of 300 leave a last one of 100, and the output must be neither cut to 900 frames nor
    // padded to 1200.
    EXPECT_EQ(outInfo.frames, frames);
    EXPECT_EQ(outInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    // Samples are interleaved, two for each frame, while sf_readf_float counts frames.
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(sf_readf_float(out, samples.data(), frames), frames);
    sf_close(out);
    double energy = 0.0;
    for (float s : samples) {
        // Checked for each sample because an infinite one would pass the energy test below.
        ASSERT_TRUE(std::isfinite(s));
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(energy, 0.0);  // the sine came through, on some channel
}

TEST_F(VstProbe, FailuresExitNonZeroWithAMessage) {
    struct Case {
        std::string arguments;
        int status;
    };
    const std::string plugin = kPlugin;
    // Status 2 is for a command line that is wrong in itself, such as a block size of 0, a value
    // above 1 or an input file without an output. Status 1 is for a well-formed one that fails in
    // use: a library or input that cannot be opened, or a parameter index the plug-in does not
    // have.
    const Case cases[] = {
        {"", 2},
        {"--block 0 " + plugin, 2},
        {"--set 0=1.5 " + plugin, 2},
        {"--bogus " + plugin, 2},
        {plugin + " only-input.wav", 2},
        {"/nonexistent/plug.so", 1},
        {"--set 999=0.5 " + plugin, 1},
        {plugin + " /nonexistent/in.wav " + ::testing::TempDir() + "never.wav", 1},
    };
    for (const Case& c : cases) {
        ProbeRun run = runProbe(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find("vstprobe: "), std::string::npos) << c.arguments;
    }
}

}  // namespace
