// Instances of one wrapper driven from their own threads at once, as a host
// with a thread per track does: what the instances share is only read, so
// the thread sanitizer finds nothing, and each shows its own values. And one
// instance asked from several request threads at once while it is created
// anew, its latency changes or its state is taken and restored; and a DSSI
// instance's program list replaced while hosts read it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configured_state.h"
#include "host_midi.h"
#include "recorded_wrapper.h"
#include "wrapper_fixture.h"

namespace {

using kbridgetest::RecordedWrapper;

TEST(WrapperThreads, InstancesOfOneWrapperOnTheirOwnThreads) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    constexpr int kInstances = 4;
    std::vector<std::unique_ptr<kvsthost::Effect>> fx;
    fx.push_back(std::move(w.fx.effect));
    for (int k = 1; k < kInstances; ++k) {
        fx.push_back(kvsthost::Effect::create(w.fx.library, w.host));
        ASSERT_TRUE(fx.back());
    }
    for (auto& e : fx) {
        e->open();
        e->setSampleRate(48000.0f);
        e->mainsOn();
    }
    // Amount (0..10) to k + 1 on instance k; every parameter shown over and over.
    std::vector<std::string> shown(kInstances);
    std::vector<std::thread> threads;
    for (int k = 0; k < kInstances; ++k)
        threads.emplace_back([&, k] {
            kvsthost::Effect& e = *fx[size_t(k)];
            for (int round = 0; round < 200; ++round) {
                e.setParameter(2, float(k + 1) / 10.0f);
                for (int p = 0; p < e.numParams(); ++p)
                    (void)e.getParameterDisplay(p);
                (void)e.getParameterName(round % e.numParams());
            }
            shown[size_t(k)] = e.getParameterDisplay(2).text;
        });
    for (auto& t : threads)
        t.join();
    for (int k = 0; k < kInstances; ++k)
        EXPECT_EQ(shown[size_t(k)], std::to_string(k + 1) + ".000") << k;
}

// Displays from two request threads while a third switches the instance off,
// to another rate and on again: each sees its own parameter's text whole,
// and an untouched fixed default shows as itself at whichever rate.
TEST(WrapperThreads, DisplaysFromTwoThreadsDuringRecreation) {
    RecordedWrapper w(K_FIXTURE_HINTS, 4);  // "rate 440" and "rate 1": fixed defaults
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.open();
    fx.setSampleRate(44100.0f);
    fx.mainsOn();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    const auto shows = [&](int index, const std::string& text) {
        return [&, index, text] {
            while (!done.load()) {
                if (fx.getParameterDisplay(index).text != text) ++wrong;
                (void)fx.getParameter(index);
            }
        };
    };
    std::thread first(shows(0, "440.0")), second(shows(1, "1.000"));
    for (int round = 0; round < 300; ++round) {
        fx.mainsOff();
        fx.setSampleRate(round % 2 == 0 ? 96000.0f : 44100.0f);
        fx.mainsOn();
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A latency that changes with every block, while two request threads ask for
// texts: the host is told of a change once, never more often than it changed.
TEST(WrapperThreads, LatencyToldOnceFromTwoRequestThreads) {
    RecordedWrapper w(K_FIXTURE_LATENCY);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.open();
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    const size_t before = w.host.calls(13).size();
    std::atomic<bool> done{false};
    const auto asks = [&] {
        while (!done.load()) (void)fx.getParameterDisplay(2);
    };
    std::thread first(asks), second(asks);
    constexpr int kBlocks = 2000;
    {
        kvsthost::AudioBuffers in(2, 16), out(2, 16);
        for (int b = 0; b < kBlocks; ++b) {
            fx.setParameter(2, b + 1 < kBlocks ? static_cast<float>(b % 100) / 100.0f : 0.5f);
            fx.process(in.view(), out.view(), 16);
        }
    }
    done = true;
    first.join();
    second.join();
    EXPECT_LE(w.host.calls(13).size() - before, static_cast<size_t>(kBlocks));
    fx.getParameterDisplay(2);
    EXPECT_EQ(fx.initialDelay(), 50);  // Amount 5 at the last block
}

// An autosave and a preset browser take the state at once, while a third
// thread sets a parameter, a fourth restores states and the instance is
// switched to another rate: each taker reads a whole block of this plug-in,
// one whose values are all the host's, and the block stays as it was until
// the same thread asks again. (Two blocks in one buffer crashed the host.)
TEST(WrapperThreads, StateTakenAndRestoredFromSeveralThreads) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.open();
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    const std::vector<unsigned char> first = kbridgetest::saveState(fx);
    ASSERT_GT(first.size(), 16u);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    const auto takes = [&] {
        while (!done.load()) {
            void* data = nullptr;
            const intptr_t size = fx.dispatch(kvsthost::eff::kGetChunk, 0, 0, &data);
            if (size != static_cast<intptr_t>(first.size()) || data == nullptr) {
                ++wrong;
                continue;
            }
            const std::vector<unsigned char> copy(static_cast<unsigned char*>(data),
                                                  static_cast<unsigned char*>(data) + size);
            // Same head: magic, version, id and count.
            if (std::memcmp(copy.data(), first.data(), 16) != 0) ++wrong;
            // Read again after others have asked: unchanged.
            std::this_thread::yield();
            if (std::memcmp(copy.data(), data, copy.size()) != 0) ++wrong;
        }
    };
    std::thread autosave(takes), browser(takes);
    std::thread setter([&] {
        for (int round = 0; !done.load(); ++round) fx.setParameter(2, static_cast<float>(round % 10) / 10.0f);
    });
    std::thread restorer([&] {
        while (!done.load())
            if (kbridgetest::loadState(fx, first) != 1) ++wrong;
    });
    for (int round = 0; round < 100; ++round) {
        fx.mainsOff();
        fx.setSampleRate(round % 2 == 0 ? 96000.0f : 48000.0f);
        fx.mainsOn();
    }
    done = true;
    for (std::thread* t : {&autosave, &browser, &setter, &restorer}) t->join();
    EXPECT_EQ(wrong.load(), 0);
    fx.mainsOff();
    fx.close();
}

// A DSSI plug-in's program list replaced by the configure data of restored
// states on one request thread, while another reads the names and the
// current one and the audio thread takes MIDI program changes: every name
// read is whole and one the plug-in listed, and the list after each restore
// is the plug-in's.
TEST(WrapperThreads, ProgramListReplacedWhileRead) {
    kbridgetest::WrapperDir dir;
    kvsthost::Host host;
    kbridgetest::Wrapper w = kbridgetest::loadWrapper(
        dir.install("dssi", kbridgetest::dssiWrapperConfig(K_DSSI_FIXTURE_CONFIGURED, 0)), host);
    ASSERT_TRUE(w) << w.error;
    kvsthost::Effect& fx = *w;
    fx.open();
    fx.setSampleRate(48000.0f);
    fx.setBlockSize(64);
    fx.mainsOn();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    const auto listed = [](const std::string& name) {
        return name.rfind("Program ", 0) == 0 && name.size() > 8 &&
               name.find_first_not_of("0123456789", 8) == std::string::npos;
    };
    std::thread browser([&] {
        while (!done.load()) {
            for (int32_t i = 0; i < 48; i += 5) {
                const kvsthost::TextResult t =
                    fx.text(kvsthost::eff::kGetProgramNameIndexed, i, 24);
                if (t.result == 1 && !listed(t.text)) ++wrong;
            }
            const std::string current = fx.getProgramName().text;
            if (!current.empty() && !listed(current)) ++wrong;
        }
    });
    std::thread audio([&] {
        kbridgetest::HostMidi midi;
        kvsthost::AudioBuffers in(1, 64), out(1, 64);
        for (unsigned char round = 0; !done.load(); ++round) {
            midi.add(0, 0xC0, round % 48);
            fx.dispatch(kbridgetest::kProcessEvents, 0, 0, midi.list());
            midi.clear();
            fx.process(in.view(), out.view(), 64);
        }
    });
    for (int round = 0; round < 300; ++round) {
        const bool small = round % 2 == 0;
        std::vector<unsigned char> state =
            kbridgetest::configuredState(small ? "0 3" : "5 40", true, small ? 1 : 20);
        if (kbridgetest::loadState(fx, state) != 1) ++wrong;
        if (fx.numPrograms() != (small ? 3 : 40)) ++wrong;
    }
    done = true;
    browser.join();
    audio.join();
    EXPECT_EQ(0, wrong.load());
}

}  // namespace
