// The LADSPA lifecycle as a host drives a wrapper: instantiate on the first
// mains-on, activate and deactivate with the mains, run only while active,
// deactivate and clean up on close, unload always.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "recorded_wrapper.h"

namespace {

using kbridgetest::kA;
using kbridgetest::kC;
using kbridgetest::kD;
using kbridgetest::kI;
using kbridgetest::kR;
using kbridgetest::RecordedWrapper;

constexpr float kUntouched = 9.5f;
constexpr int kFrames = 32;

// Two inputs and two outputs, as the mixed-port fixtures have.
struct Block {
    kvsthost::AudioBuffers in{2, kFrames};
    kvsthost::AudioBuffers out{2, kFrames, kUntouched};
    Block() {
        for (int i = 0; i < kFrames; ++i) {
            in[0][i] = 0.01f * static_cast<float>(i);
            in[1][i] = -1.0f;
        }
    }
    // Runs one block; true when the plug-in wrote the outputs. A block the
    // plug-in does not run is silent, whatever the host's buffers held.
    bool run(kvsthost::Effect& fx) {
        out.fill(kUntouched);
        fx.process(in.view(), out.view(), kFrames);
        bool written = true, silent = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i) {
                const float expected = 2.0f * in[0][i] + static_cast<float>(c);
                written = written && out[c][i] == expected;
                silent = silent && out[c][i] == 0.0f;
            }
        EXPECT_TRUE(written || silent) << "outputs neither the plug-in's nor silent";
        return written;
    }
    // A host that leaves the second input or output channel null.
    void runWithout(kvsthost::Effect& fx, bool input) {
        out.fill(kUntouched);
        float* ins[] = {in[0].data(), input ? nullptr : in[1].data()};
        float* outs[] = {out[0].data(), input ? out[1].data() : nullptr};
        fx.process(ins, outs, kFrames);
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(out[0][i], kUntouched);
            if (input) {
                EXPECT_EQ(out[1][i], kUntouched);
            }
        }
    }
};

TEST(WrapperLifecycle, FirstMainsOnInstantiatesAndConnectsEveryPort) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.open();
    fx.setSampleRate(44100.7f);
    fx.setBlockSize(kFrames);
    EXPECT_EQ(w.log().log().count, 0u);
    fx.mainsOn();

    // Instantiate with the whole rate, control inputs in list order, then
    // the control output, then activate.
    auto calls = w.log().calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].kind, kI);
    EXPECT_EQ(calls[0].arg, 44100u);
    std::vector<unsigned long> ports;
    std::set<const void*> addresses;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(calls[i].kind, kFixtureConnect);
        EXPECT_EQ(calls[i].instance, calls[0].instance);
        ports.push_back(calls[i].arg);
        addresses.insert(calls[i].address);
    }
    EXPECT_EQ(ports, (std::vector<unsigned long>{0, 2, 5, 8, 4}));
    EXPECT_EQ(addresses.size(), 5u);  // every control port has its own entry
    EXPECT_EQ(addresses.count(nullptr), 0u);
    EXPECT_EQ(calls[6].kind, kA);

    // A block connects the audio ports to the host's own buffers and runs.
    Block block;
    w.log();
    EXPECT_TRUE(block.run(fx));
    calls = w.log().calls();
    ASSERT_EQ(calls.size(), 12u);
    const struct {
        unsigned long port;
        const float* buffer;
    } audio[] = {{1, block.in[0].data()}, {6, block.in[1].data()},
                 {3, block.out[0].data()}, {7, block.out[1].data()}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[7 + i].kind, kFixtureConnect);
        EXPECT_EQ(calls[7 + i].arg, audio[i].port);
        EXPECT_EQ(calls[7 + i].address, audio[i].buffer);
    }
    const FixtureCall& run = calls[11];
    EXPECT_EQ(run.kind, kR);
    EXPECT_EQ(run.arg, static_cast<unsigned long>(kFrames));
    EXPECT_EQ(run.unconnected, 0u);
    // The first block delivered every parameter: toggle on, the integer's
    // first step, the middle of 0 to 10, and 0.25 of the rate.
    ASSERT_EQ(run.controlCount, 4u);
    EXPECT_EQ(run.controls[0], 1.0f);
    EXPECT_EQ(run.controls[1], 1.0f);
    EXPECT_EQ(run.controls[2], 5.0f);
    EXPECT_EQ(run.controls[3], 11025.0f);
}

enum class Step {
    On, Off, Block, Close, BypassOn, BypassOff, Rate48k, Rate96k, Rate192k, NoInput, NoOutput
};

float RateOf(Step step) {
    switch (step) {
    case Step::Rate48k: return 48000.0f;
    case Step::Rate96k: return 96000.0f;
    case Step::Rate192k: return 192000.0f;
    default: return 0.0f;
    }
}

struct Script {
    const char* what;
    const char* fixture;
    std::vector<Step> steps;
    std::vector<int> lifecycle;  // LADSPA calls, connects left out
    long index = 0;              // of the descriptor
};

constexpr int kI0 = 0;  // an instantiate that returned null

// Every block must be silent unless the log shows a run for it.
TEST(WrapperLifecycle, ScriptsOfHostCalls) {
    using S = Step;
    const Script scripts[] = {
        {"close before any mains-on: nothing but the unload", K_FIXTURE_RECORDING,
         {S::Block, S::Close}, {}},
        {"mains-off before the first mains-on", K_FIXTURE_RECORDING,
         {S::Off, S::Block, S::Off, S::Close}, {}},
        {"on, off, on, off", K_FIXTURE_RECORDING,
         {S::On, S::Block, S::Off, S::Block, S::On, S::Block, S::Off, S::Block, S::Close},
         {kI, kA, kR, kD, kA, kR, kD, kC}},
        {"every block after a mains-off is silent", K_FIXTURE_RECORDING,
         {S::On, S::Block, S::Off, S::Block, S::Block, S::On, S::Block, S::Close},
         {kI, kA, kR, kD, kA, kR, kD, kC}},
        {"two mains-on in a row activate once", K_FIXTURE_RECORDING,
         {S::On, S::On, S::Block, S::Close}, {kI, kA, kR, kD, kC}},
        {"close while active deactivates first", K_FIXTURE_RECORDING,
         {S::On, S::Block, S::Block, S::Close}, {kI, kA, kR, kR, kD, kC}},
        {"close after mains-off", K_FIXTURE_RECORDING,
         {S::On, S::Off, S::Block, S::Close}, {kI, kA, kD, kC}},
        {"bypass keeps running", K_FIXTURE_RECORDING,
         {S::On, S::BypassOn, S::Block, S::BypassOff, S::Block, S::Close},
         {kI, kA, kR, kR, kD, kC}},
        {"a mains-on after a rate change creates the instance anew", K_FIXTURE_RECORDING,
         {S::Rate48k, S::On, S::Rate96k, S::Off, S::On, S::Block, S::Close},
         {kI, kA, kD, kC, kI, kA, kR, kD, kC}},
        {"a rate change while on waits for the next mains-on", K_FIXTURE_RECORDING,
         {S::Rate48k, S::On, S::Rate96k, S::Block, S::Off, S::On, S::Block, S::Close},
         {kI, kA, kR, kD, kC, kI, kA, kR, kD, kC}},
        {"the same rate again only activates", K_FIXTURE_RECORDING,
         {S::Rate48k, S::On, S::Off, S::Rate48k, S::On, S::Block, S::Close},
         {kI, kA, kD, kA, kR, kD, kC}},
        {"no activate: active all the same, runs only while on", K_FIXTURE_NO_ACTIVATE,
         {S::On, S::Block, S::Off, S::Block, S::On, S::Block, S::Close}, {kI, kR, kR, kC}},
        {"an instance refused is silent and asked for again at each mains-on",
         K_FIXTURE_NULL_INSTANCE, {S::On, S::Block, S::Off, S::On, S::Block, S::Close}, {kI0, kI0}},
        // A plug-in with a latency output: a new instance is run once for
        // it (kA, kR, kD, kA) before the mains-on returns.
        {"a plug-in of one instance runs its one instance, latency output and all",
         K_FIXTURE_PICKY, {S::On, S::Block, S::Off, S::On, S::Block, S::Close},
         {kI, kA, kR, kD, kA, kR, kD, kA, kR, kD, kC}, 0},
        {"null at a second instantiate: silent, asked again", K_FIXTURE_PICKY,
         {S::Rate48k, S::On, S::Block, S::Off, S::Rate96k, S::On, S::Block, S::Off, S::On,
          S::Block, S::Close},
         {kI, kA, kR, kD, kA, kR, kD, kC, kI0, kI0}, 0},
        {"null at a second rate: silent until a rate it takes", K_FIXTURE_PICKY,
         {S::Rate192k, S::On, S::Block, S::Off, S::Rate48k, S::On, S::Block, S::Close},
         {kI0, kI, kA, kR, kD, kA, kR, kD, kC}, 0},
        {"state the first instance owns stays with the host's instance", K_FIXTURE_PICKY,
         {S::On, S::Block, S::Off, S::On, S::Block, S::Close},
         {kI, kA, kR, kD, kA, kR, kD, kA, kR, kD, kC}, 1},
        {"one instantiate per rate, however slow", K_FIXTURE_PICKY,
         {S::On, S::Block, S::Off, S::Rate96k, S::On, S::Block, S::Close},
         {kI, kA, kR, kD, kA, kR, kD, kC, kI, kA, kR, kD, kA, kR, kD, kC}, 2},
        {"a block with a null channel is not run", K_FIXTURE_RECORDING,
         {S::On, S::NoInput, S::NoOutput, S::Block, S::Close}, {kI, kA, kR, kD, kC}},
        {"nor one after blocks that connected every channel", K_FIXTURE_RECORDING,
         {S::On, S::Block, S::NoInput, S::NoOutput, S::Block, S::Close}, {kI, kA, kR, kR, kD, kC}},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.what);
        RecordedWrapper w(s.fixture, s.index);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        fx.open();
        Block block;
        float lastRate = 44100.0f;
        int written = 0;
        for (Step step : s.steps) {
            switch (step) {
            case S::On: fx.mainsOn(); break;
            case S::Off: fx.mainsOff(); break;
            case S::Block: written += block.run(fx); break;
            case S::Close: fx.close(); break;
            case S::BypassOn: fx.dispatch(kvsthost::eff::kSetBypass, 0, 1); break;
            case S::BypassOff: fx.dispatch(kvsthost::eff::kSetBypass, 0, 0); break;
            case S::Rate48k:
            case S::Rate96k:
            case S::Rate192k:
                lastRate = RateOf(step);
                fx.setSampleRate(lastRate);
                break;
            case S::NoInput: block.runWithout(fx, true); break;
            case S::NoOutput: block.runWithout(fx, false); break;
            }
        }
        std::vector<int> lifecycle;
        for (const FixtureCall& call : w.log().calls())
            if (call.kind != kFixtureConnect)
                lifecycle.push_back(call.kind == kI && call.instance == nullptr ? kI0 : call.kind);
        EXPECT_EQ(lifecycle, s.lifecycle);
        // Runs of the host's blocks; the latency runs are of 1024 frames.
        int blockRuns = 0;
        for (const FixtureCall& call : w.log().calls(kR))
            blockRuns += call.arg == static_cast<unsigned long>(kFrames);
        EXPECT_EQ(written, blockRuns);
        EXPECT_FALSE(w.log().isLoaded()) << "the bridge did not unload the library";
        EXPECT_EQ(w.log().log().dropped, 0u);
        // Every call goes to the instance made last, at the rate set last.
        const void* current = nullptr;
        for (const FixtureCall& call : w.log().calls()) {
            if (call.kind == kI)
                current = call.instance;
            else
                EXPECT_EQ(call.instance, current);
        }
        const auto instantiated = w.log().calls(kI);
        if (!instantiated.empty()) {
            EXPECT_EQ(instantiated.back().arg, static_cast<unsigned long>(lastRate));
        }
    }
}

// The instance takes the whole part of the host's rate, 44100 until the host
// sets one; a rate no plug-in runs at is ignored, before the first mains-on
// and after it, and the instance keeps the rate it runs at.
TEST(WrapperLifecycle, InstantiateTakesTheWholePartOfAUsableRate) {
    constexpr float kNever = -12345.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float rate;
        unsigned long expected;  // 0: ignored, the instance keeps its rate
    } cases[] = {{44100.7f, 44100}, {48000.0f, 48000}, {192000.5f, 192000}, {1.0f, 1},
                 {kNever, 0},       {0.9f, 0},         {0.0f, 0},           {-0.0f, 0},
                 {-48000.0f, 0},    {nan, 0},          {inf, 0},            {-inf, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        RecordedWrapper w(K_FIXTURE_RECORDING);
        ASSERT_TRUE(w.fx);
        if (c.rate != kNever)
            w.fx->setSampleRate(c.rate);
        w.fx->mainsOn();
        auto calls = w.log().calls(kI);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arg, c.expected != 0 ? c.expected : 44100u);
        // At a running rate, the same rate again: no new instance.
        w.fx->mainsOff();
        w.fx->setSampleRate(96000.0f);
        w.fx->mainsOn();
        w.fx->mainsOff();
        if (c.rate != kNever)
            w.fx->setSampleRate(c.rate);
        w.fx->mainsOn();
        calls = w.log().calls(kI);
        ASSERT_EQ(calls.size(), c.expected == 0 ? 2u : 3u);
        EXPECT_EQ(calls.back().arg, c.expected == 0 ? 96000u : c.expected);
    }
}

TEST(WrapperLifecycle, ParameterChangesReachTheNextRun) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    Block block;
    block.run(fx);
    fx.setParameter(0, 0.2f);  // toggle: "Off"
    fx.setParameter(1, 1.0f);  // integer 1 to 8: the last step
    fx.setParameter(2, 0.7f);  // 0 to 10
    block.run(fx);
    const auto runs = w.log().calls(kR);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].controls[0], 0.0f);
    EXPECT_EQ(runs[1].controls[1], 8.0f);
    EXPECT_FLOAT_EQ(runs[1].controls[2], 7.0f);
    EXPECT_EQ(runs[1].controls[3], 12000.0f);  // unchanged: 0.25 of the rate
    EXPECT_EQ(w.lifecycle(), (std::vector<int>{kI, kA, kR, kR})) << "only a first block activates";
}

// What a session restore does: values set before the first mains-on, maybe a
// block before it, a rate change later; and what a host that sets values
// after the mains-on does (Audacity). Every control input holds the host's
// value (its default's where the host set none) when its port is connected
// and when the instance is activated; a value set after the mains-on and
// before the first block makes that block activate again, once.
TEST(WrapperLifecycle, ValuesTheHostSetReachThePortsBeforeActivate) {
    enum Op { Set, Rate, On, Off, Run };
    struct Action {
        Op op;
        int index = 0;
        float value = 0.0f;
    };
    struct Case {
        const char* what;
        const char* fixture;
        long index;
        std::vector<Action> actions;
        // The control inputs at each activate, in port order.
        std::vector<std::vector<float>> atActivate;
    };
    // Mixed ports: toggle (default On), integer 1 to 8 (default 1), 0 to 10
    // (default 5), 0 to 0.5 of the rate (default 0.25 of it).
    const Case cases[] = {
        {"set before the first mains-on", K_FIXTURE_RECORDING, 0,
         {{Rate, 0, 44100}, {Set, 0, 0.0f}, {Set, 1, 1.0f}, {Set, 2, 0.9f}, {On}},
         {{0, 8, 9, 11025}}},
        {"a block before the first mains-on overwrites nothing", K_FIXTURE_RECORDING, 0,
         {{Rate, 0, 44100}, {Set, 2, 0.9f}, {Set, 3, 1.0f}, {Run}, {On}},
         {{1, 1, 9, 22050}}},
        {"a rate change keeps the values and scales the rate's", K_FIXTURE_RECORDING, 0,
         {{Rate, 0, 44100}, {Set, 2, 0.3f}, {Set, 3, 0.5f}, {On}, {Run}, {Off},
          {Rate, 0, 96000}, {Set, 1, 1.0f}, {On}},
         {{1, 1, 3, 11025}, {1, 8, 3, 24000}}},
        // 440 and 1 are plain numbers on ranges of multiples of the rate.
        {"fixed defaults the host never moved stay where they are", K_FIXTURE_HINTS, 4,
         {{Rate, 0, 44100}, {On}, {Off}, {Rate, 0, 96000}, {On}},
         {{440, 1, 11025}, {440, 1, 24000}}},
        {"a fixed default the host moved keeps the host's value", K_FIXTURE_HINTS, 4,
         {{Rate, 0, 44100}, {Set, 0, 0.5f}, {On}, {Off}, {Rate, 0, 96000}, {On}},
         {{11025, 1, 11025}, {24000, 1, 24000}}},
        {"set after the mains-on: the first block activates again with them",
         K_FIXTURE_RECORDING, 0,
         {{Rate, 0, 44100}, {On}, {Set, 2, 0.9f}, {Set, 1, 1.0f}, {Run}},
         {{1, 1, 5, 11025}, {1, 8, 9, 11025}}},
        {"set after the mains-on to what activate saw: no second activate",
         K_FIXTURE_RECORDING, 0, {{Rate, 0, 44100}, {On}, {Set, 2, 0.5f}, {Run}},
         {{1, 1, 5, 11025}}},
        {"set while the mains are off: the next activate has them", K_FIXTURE_RECORDING, 0,
         {{Rate, 0, 44100}, {On}, {Run}, {Off}, {Set, 2, 0.9f}, {On}, {Run}},
         {{1, 1, 5, 11025}, {1, 1, 9, 11025}}},
        {"set after a mains-on at the same rate: its first block activates again",
         K_FIXTURE_RECORDING, 0,
         {{Rate, 0, 44100}, {On}, {Run}, {Off}, {On}, {Set, 2, 0.9f}, {Run}, {Run}},
         {{1, 1, 5, 11025}, {1, 1, 5, 11025}, {1, 1, 9, 11025}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedWrapper w(c.fixture, c.index);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        Block block;
        for (const Action& a : c.actions) {
            switch (a.op) {
            case Set: fx.setParameter(a.index, a.value); break;
            case Rate: fx.setSampleRate(a.value); break;
            case On: fx.mainsOn(); break;
            case Off: fx.mainsOff(); break;
            case Run: block.run(fx); break;
            }
        }
        const auto activates = w.log().calls(kA);
        ASSERT_EQ(activates.size(), c.atActivate.size());
        // Per activate, the control inputs connected since the instantiate
        // or deactivate before it (none at a plain mains-on), and whether it
        // is the instance's first.
        std::vector<std::vector<float>> atConnect;
        std::vector<bool> firstOfInstance;
        std::vector<float> connected;
        bool fresh = false;
        for (const FixtureCall& call : w.log().calls()) {
            if (call.kind == kI || call.kind == kD) connected.clear();
            if (call.kind == kI) fresh = true;
            const bool controlInput = c.fixture == std::string(K_FIXTURE_HINTS)
                                          ? call.arg < 3
                                          : (call.arg == 0 || call.arg == 2 || call.arg == 5 ||
                                             call.arg == 8);
            if (call.kind == kFixtureConnect && controlInput &&
                connected.size() < c.atActivate[0].size())
                connected.push_back(call.lastControl);
            if (call.kind == kA) {
                atConnect.push_back(connected);
                firstOfInstance.push_back(fresh);
                fresh = false;
            }
        }
        for (size_t i = 0; i < activates.size(); ++i) {
            if (firstOfInstance[i]) {
                EXPECT_EQ(activates[i].unconnected,
                          c.fixture == std::string(K_FIXTURE_HINTS) ? 1u : 4u)
                    << "audio ports are connected with the first block";
            }
            EXPECT_EQ(std::vector<float>(activates[i].controls,
                                         activates[i].controls + activates[i].controlCount),
                      c.atActivate[i])
                << "activate " << i;
            if (!atConnect[i].empty()) {
                EXPECT_EQ(atConnect[i], c.atActivate[i]) << "connect before activate " << i;
            }
        }
        // The next block's delivery changes none of them, and no later block
        // activates.
        kvsthost::AudioBuffers in(2, kFrames), out(2, kFrames);
        fx.process(in.view(), out.view(), kFrames);
        const FixtureCall run = w.log().calls(kR).back();
        EXPECT_EQ(std::vector<float>(run.controls, run.controls + run.controlCount),
                  c.atActivate.back())
            << "run after the last mains-on";
        EXPECT_EQ(w.log().calls(kA).size(), activates.size());
    }
}

// The latency output reaches the host from the host's own instance: a new
// instance is run once for it before the mains-on returns, as a LADSPA host
// runs it (activate, 1024 frames of one zeroed buffer on every audio port,
// deactivate, activate), so that a plug-in that writes its latency only in
// run has it in the record then. A later change is in the record at once and
// told at the end of a request a host makes outside the audio thread, never
// from the audio thread (process events, opcode 25, come before each block).
TEST(WrapperLifecycle, LatencyReachesTheHost) {
    constexpr int32_t kProcessEvents = 25;
    const struct {
        const char* what;
        long index;
    } cases[] = {{"written at activate and run", 0}, {"written only in run", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedWrapper w(K_FIXTURE_LATENCY, c.index);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        fx.open();
        fx.setSampleRate(48000.0f);
        EXPECT_EQ(fx.initialDelay(), 0);
        fx.setParameter(2, 0.4f);  // "Amount" 4: latency 40
        fx.mainsOn();
        EXPECT_EQ(fx.initialDelay(), 40);
        EXPECT_EQ(w.host.calls(13).size(), 1u);
        EXPECT_EQ(w.lifecycle(), (std::vector<int>{kI, kA, kR, kD, kA}))
            << "no instance but the host's, run once for its latency";
        // The latency run: every audio port on one buffer, the controls as
        // the host set them.
        const auto calls = w.log().calls();
        std::set<const void*> audio;
        for (const FixtureCall& call : calls)
            if (call.kind == kFixtureConnect && (call.arg == 1 || call.arg == 3 || call.arg == 6 ||
                                                 call.arg == 7))
                audio.insert(call.address);
        EXPECT_EQ(audio.size(), 1u);
        const FixtureCall run = w.log().calls(kR).at(0);
        EXPECT_EQ(run.arg, 1024u);
        EXPECT_EQ(run.unconnected, 0u);
        EXPECT_EQ(run.controls[2], 4.0f);

        // Set after the mains-on: the first block activates again and runs
        // for the latency again, on the audio thread.
        Block block;
        fx.setParameter(2, 0.6f);
        block.run(fx);
        EXPECT_EQ(w.lifecycle(), (std::vector<int>{kI, kA, kR, kD, kA, kD, kA, kR, kD, kA, kR}));
        EXPECT_EQ(fx.initialDelay(), 60) << "in the record at once";
        EXPECT_EQ(w.host.calls(13).size(), 1u) << "told from the audio thread";

        // A latency that changes with every block, events before each.
        for (int b = 0; b < 100; ++b) {
            fx.setParameter(2, 0.5f + 0.005f * static_cast<float>(b));
            fx.dispatch(kProcessEvents);
            block.run(fx);
        }
        fx.dispatch(kProcessEvents);
        fx.canDo("bypass");
        EXPECT_EQ(w.host.calls(13).size(), 1u) << "told from an audio-thread request";
        EXPECT_EQ(fx.initialDelay(), 99);  // Amount 9.95, the last block's: 99.5 samples
        fx.getParameterDisplay(2);
        EXPECT_EQ(w.host.calls(13).size(), 2u);
        block.run(fx);
        fx.getParameterName(0);
        EXPECT_EQ(w.host.calls(13).size(), 2u) << "an unchanged latency told again";
        EXPECT_EQ(w.log().calls(kA).size(), 4u) << "a later block activated";

        // Off and on at the same rate: the instance's latency stands, with no
        // run for it.
        const size_t runs = w.log().calls(kR).size();
        fx.mainsOff();
        fx.mainsOn();
        EXPECT_EQ(fx.initialDelay(), 99);
        EXPECT_EQ(w.log().calls(kR).size(), runs);
        // A new rate makes a new instance, run for its latency again.
        fx.mainsOff();
        fx.setSampleRate(96000.0f);
        fx.mainsOn();
        EXPECT_EQ(w.log().calls(kR).size(), runs + 1);
        EXPECT_EQ(fx.initialDelay(), 99);
    }
}

TEST(WrapperLifecycle, ChannelLabelsAreThePortNames) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    EXPECT_EQ(w.fx->inputProperties(0).label, "In L");
    EXPECT_EQ(w.fx->inputProperties(1).label, "In R");
    EXPECT_EQ(w.fx->outputProperties(0).label, "Out L");
    EXPECT_EQ(w.fx->outputProperties(1).label, "Out R");
    // Past the audio ports the dispatcher's own label stands.
    EXPECT_EQ(w.fx->inputProperties(2).label, "input 2");
    EXPECT_EQ(w.fx->outputProperties(5).label, "output 5");
}

}  // namespace
