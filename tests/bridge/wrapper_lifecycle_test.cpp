// The LADSPA lifecycle as a host drives a wrapper: instantiate on the first
// mains-on, activate and deactivate with the mains, run only while active,
// deactivate and clean up on close, unload always.
#include <gtest/gtest.h>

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
    // Runs one block; true when the plug-in wrote the outputs.
    bool run(kvsthost::Effect& fx) {
        out.fill(kUntouched);
        fx.process(in.view(), out.view(), kFrames);
        bool written = true, untouched = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i) {
                const float expected = 2.0f * in[0][i] + static_cast<float>(c);
                written = written && out[c][i] == expected;
                untouched = untouched && out[c][i] == kUntouched;
            }
        EXPECT_TRUE(written || untouched) << "outputs partly written";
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

enum class Step { On, Off, Block, Close, BypassOn, BypassOff, Rate48k, Rate96k, NoInput, NoOutput };

struct Script {
    const char* what;
    const char* fixture;
    std::vector<Step> steps;
    std::vector<int> lifecycle;  // LADSPA calls, connects left out
};

// Every block must leave the outputs as the host passed them unless the log
// shows a run for it.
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
        {"two mains-on in a row activate once", K_FIXTURE_RECORDING,
         {S::On, S::On, S::Block, S::Close}, {kI, kA, kR, kD, kC}},
        {"close while active deactivates first", K_FIXTURE_RECORDING,
         {S::On, S::Block, S::Block, S::Close}, {kI, kA, kR, kR, kD, kC}},
        {"close after mains-off", K_FIXTURE_RECORDING,
         {S::On, S::Off, S::Block, S::Close}, {kI, kA, kD, kC}},
        {"bypass keeps running", K_FIXTURE_RECORDING,
         {S::On, S::BypassOn, S::Block, S::BypassOff, S::Block, S::Close},
         {kI, kA, kR, kR, kD, kC}},
        {"a rate change after the first mains-on stays out", K_FIXTURE_RECORDING,
         {S::Rate48k, S::On, S::Rate96k, S::Off, S::On, S::Block, S::Close},
         {kI, kA, kD, kA, kR, kD, kC}},
        {"no activate: active all the same, runs only while on", K_FIXTURE_NO_ACTIVATE,
         {S::On, S::Block, S::Off, S::Block, S::On, S::Block, S::Close}, {kI, kR, kR, kC}},
        {"a null instance is never used", K_FIXTURE_NULL_INSTANCE,
         {S::On, S::Block, S::Off, S::On, S::Block, S::Close}, {kI}},
        {"a block with a null channel is not run", K_FIXTURE_RECORDING,
         {S::On, S::NoInput, S::NoOutput, S::Block, S::Close}, {kI, kA, kR, kD, kC}},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.what);
        RecordedWrapper w(s.fixture);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        fx.open();
        Block block;
        int written = 0;
        for (Step step : s.steps) {
            switch (step) {
            case S::On: fx.mainsOn(); break;
            case S::Off: fx.mainsOff(); break;
            case S::Block: written += block.run(fx); break;
            case S::Close: fx.close(); break;
            case S::BypassOn: fx.dispatch(kvsthost::eff::kSetBypass, 0, 1); break;
            case S::BypassOff: fx.dispatch(kvsthost::eff::kSetBypass, 0, 0); break;
            case S::Rate48k: fx.setSampleRate(48000.0f); break;
            case S::Rate96k: fx.setSampleRate(96000.0f); break;
            case S::NoInput: block.runWithout(fx, true); break;
            case S::NoOutput: block.runWithout(fx, false); break;
            }
        }
        EXPECT_EQ(w.lifecycle(), s.lifecycle);
        EXPECT_EQ(written, static_cast<int>(w.log().calls(kR).size()));
        EXPECT_FALSE(w.log().isLoaded()) << "the bridge did not unload the library";
        EXPECT_EQ(w.log().log().dropped, 0u);
        for (const FixtureCall& call : w.log().calls())
            if (call.kind != kI) {
                EXPECT_EQ(call.instance, w.log().calls()[0].instance);
            }
        const auto instantiated = w.log().calls(kI);
        if (!instantiated.empty() && s.steps.front() == S::Rate48k) {
            EXPECT_EQ(instantiated[0].arg, 48000u);
        }
    }
}

TEST(WrapperLifecycle, InstantiateTakesTheWholePartOfTheRate) {
    const struct {
        float rate;  // negative: never set
        unsigned long expected;
    } cases[] = {{44100.7f, 44100}, {48000.0f, 48000}, {0.9f, 0}, {-1.0f, 0}, {192000.5f, 192000}};
    for (const auto& c : cases) {
        RecordedWrapper w(K_FIXTURE_RECORDING);
        ASSERT_TRUE(w.fx);
        if (c.rate >= 0.0f)
            w.fx->setSampleRate(c.rate);
        w.fx->mainsOn();
        const auto calls = w.log().calls(kI);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arg, c.expected) << c.rate;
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
}

// The first block before any mains-on delivers the parameters; the first
// mains-on writes the ports' own defaults, and the block after it runs with
// what the host holds, a sample-rate port's value scaled by the instance's
// rate.
TEST(WrapperLifecycle, FirstRunAfterMainsOnHasTheHostsValues) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.setSampleRate(44100.0f);
    fx.setParameter(2, 0.9f);
    fx.setParameter(3, 1.0f);
    Block block;
    EXPECT_FALSE(block.run(fx));
    fx.mainsOn();
    EXPECT_TRUE(block.run(fx));
    const auto runs = w.log().calls(kR);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].controls[0], 1.0f);
    EXPECT_EQ(runs[0].controls[1], 1.0f);
    EXPECT_EQ(runs[0].controls[2], 9.0f);
    EXPECT_EQ(runs[0].controls[3], 22050.0f);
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
