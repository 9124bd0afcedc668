// Every descriptor of the installed DSSI plug-ins, wrapped and played by a
// host that sends VstMidiEvents, against the small DSSI host of the tests
// (tests/common/dssi_reference.h) playing the same score: bit for bit, at
// several block sizes and two rates. The score has notes on two channels,
// key and channel pressure, pitch bend, every controller the plug-in maps
// and some it does not, and bank and program changes between notes. A
// plug-in that renders the score differently from one run to the next
// (some load a program in a thread of their own) is reported and not
// compared.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dssi_reference.h"
#include "host_midi.h"
#include "same_signal.h"
#include "test_signal.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

using e2etest::sameSignal;
using kbridgecheck::DssiReference;
using kbridgecheck::TimedMidi;
using Signal = std::vector<std::vector<float>>;

struct Setting {
    uint32_t rate, block;
};
// 44100: the instance the wrapper made at load; 48000: a new one.
constexpr Setting kSettings[] = {{44100, 64}, {48000, 100}, {44100, 512}, {48000, 1024}};
constexpr uint32_t kTenths = 12;  // the render's length, in tenths of a second

std::vector<TimedMidi> Score(const DssiReference& ref, uint32_t rate) {
    const auto at = [rate](double seconds) { return static_cast<uint32_t>(seconds * rate); };
    std::vector<TimedMidi> s;
    const auto selectProgram = [&s](uint32_t bankAt, uint32_t programAt,
                                    const std::pair<unsigned long, unsigned long>& which) {
        const auto [bank, program] = which;
        s.push_back({bankAt, 0xB0, 0, static_cast<unsigned char>(bank / 128 % 128)});
        s.push_back({bankAt, 0xB0, 32, static_cast<unsigned char>(bank % 128)});
        s.push_back({programAt, 0xC0, static_cast<unsigned char>(program % 128), 0});
    };
    s.push_back({at(0.05), 0x90, 60, 100});
    s.push_back({at(0.10), 0x91, 64, 80});
    s.push_back({at(0.15), 0x90, 67, 127});
    s.push_back({at(0.20), 0xA0, 67, 50});
    s.push_back({at(0.25), 0xE0, 0x00, 0x50});  // bend up
    s.push_back({at(0.30), 0xD0, 70, 0});
    s.push_back({at(0.32), 0xB0, 1, 90});       // modulation, often unmapped
    s.push_back({at(0.34), 0xB0, 11, 70});
    // Every mapped controller, at a frame of its own, within the block.
    uint32_t frame = at(0.36) + 3;
    for (size_t k = 0; k < ref.controllerOf.size(); ++k)
        if (ref.controllerOf[k] >= 0)
            s.push_back({frame += 37, 0xB0, static_cast<unsigned char>(ref.controllerOf[k]),
                         static_cast<unsigned char>(20 + (k * 29) % 100)});
    s.push_back({at(0.45), 0xE0, 0x00, 0x40});  // bend back
    s.push_back({at(0.50), 0x80, 60, 0});
    s.push_back({at(0.52), 0x91, 64, 0});       // velocity 0: a note-off
    s.push_back({at(0.55), 0x80, 67, 30});
    // A program change between notes, to the second program listed (bank
    // select first), and back to the first later.
    if (ref.programs.size() > 1) selectProgram(at(0.60), at(0.61), ref.programs[1]);
    s.push_back({at(0.65), 0x90, 57, 110});
    s.push_back({at(0.66), 0x90, 69, 90});
    if (ref.programs.size() > 1) selectProgram(at(0.85), at(0.85), ref.programs[0]);
    s.push_back({at(0.90), 0x80, 57, 64});
    s.push_back({at(0.95), 0x90, 62, 100});
    s.push_back({at(1.05), 0x80, 62, 0});
    s.push_back({at(1.10), 0x80, 69, 0});
    return s;
}

// The wrapper of descriptor `index` of `library`, played as a host plays
// it: open, rate, block size, mains on, then per block the block's messages
// (effProcessEvents) and the block.
Signal RenderWrapped(const std::string& library, unsigned long index, const std::vector<TimedMidi>& score,
                     const Signal& input, Setting setting, uint32_t frames, std::string& why) {
    kbridgetest::WrapperDir dir;
    const std::string so =
        dir.install("w", kbridgetest::dssiWrapperConfig(library, static_cast<long>(index)));
    kvsthost::Host host;
    host.setRecording(false);
    kbridgetest::Wrapper fx = kbridgetest::loadWrapper(so, host);
    if (!fx) {
        why = fx.error;
        return {};
    }
    fx->open();
    fx->setSampleRate(static_cast<float>(setting.rate));
    fx->setBlockSize(static_cast<int32_t>(setting.block));
    fx->mainsOn();
    const auto ins = static_cast<size_t>(fx->numInputs()), outs = static_cast<size_t>(fx->numOutputs());
    Signal result(outs, std::vector<float>(frames, 0.0f));
    kbridgetest::HostMidi midi;
    size_t next = 0;
    for (uint32_t at = 0; at < frames; at += setting.block) {
        const uint32_t n = frames - at < setting.block ? frames - at : setting.block;
        for (; next < score.size() && score[next].frame < at + n; ++next)
            midi.add(static_cast<int32_t>(score[next].frame - at), score[next].status, score[next].a,
                     score[next].b);
        if (midi.size() > 0) fx->dispatch(kbridgetest::kProcessEvents, 0, 0, midi.list());
        midi.clear();
        kvsthost::AudioBuffers in(ins, n), out(outs, n);
        for (size_t c = 0; c < ins; ++c) std::copy(input[c].begin() + at, input[c].begin() + at + n, in[c].begin());
        fx->process(in.view(), out.view(), static_cast<int32_t>(n));
        for (size_t c = 0; c < outs; ++c) std::copy(out[c].begin(), out[c].end(), result[c].begin() + at);
    }
    fx->mainsOff();
    return result;
}

double Peak(const Signal& s) {
    double peak = 0;
    for (const auto& c : s)
        for (float v : c) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
}

TEST(DssiRender, EveryDescriptorAsItsOwnHost) {
    const auto libraries = kbridgecheck::installedDssiLibraries();
    if (libraries.empty()) GTEST_SKIP() << "no DSSI plug-ins installed";
    size_t compared = 0;
    for (const auto& [library, count] : libraries) {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << library;
        const auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(handle, "dssi_descriptor"));
        for (unsigned long index = 0; index < count; ++index) {
            SCOPED_TRACE(library + " #" + std::to_string(index));
            const DSSI_Descriptor& d = *entry(index);
            bool deterministic = true;
            std::string differs;
            for (const Setting setting : kSettings) {
                SCOPED_TRACE(testing::Message() << setting.rate << " Hz, blocks of " << setting.block);
                const uint32_t frames = setting.rate * kTenths / 10;
                // One instance at a time: some plug-ins share state between
                // their instances.
                // Plug-ins that draw noise from rand() (karplong) draw the
                // same in every render.
                srand(1);
                auto first = std::make_unique<DssiReference>(d, setting.rate);
                ASSERT_TRUE(first->ok());
                const std::vector<TimedMidi> score = Score(*first, setting.rate);
                const Signal input = kbridgecheck::testSignal(first->inputs(), frames);
                const Signal expected = first->render(score, input, frames, setting.block);
                first.reset();
                srand(1);
                const ::testing::AssertionResult again = sameSignal(
                    DssiReference(d, setting.rate).render(score, input, frames, setting.block),
                    expected);
                if (!again) {
                    deterministic = false;
                    differs = again.message();
                    break;
                }
                std::string why;
                srand(1);
                const Signal got = RenderWrapped(library, index, score, input, setting, frames, why);
                ASSERT_FALSE(got.empty()) << why;
                EXPECT_TRUE(sameSignal(got, expected));
                if (setting.block == 64)
                    std::cout << "[ compared ] " << library << " #" << index << ": peak " << Peak(expected)
                              << "\n";
            }
            if (!deterministic)
                std::cout << "[ skipped  ] " << library << " #" << index
                          << ": renders differently from run to run (" << differs << ")\n";
            compared += deterministic ? 1 : 0;
        }
        // Kept loaded, as the list was made: a reload may not be survived.
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
