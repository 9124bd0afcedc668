// KLibrary and KLadspa against the fixture libraries: port table, lists,
// descriptor selection and the guards around the instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixture_recorder.h"
#include "hint_grid.h"
#include "k_ladspa.h"

namespace {

// Kind and direction only. The tests compare flags for equality, so a port expected to be plain
// kCI must carry no hint flag at all.
constexpr uint32_t kCI = kPortControl | kPortInput;
constexpr uint32_t kAI = kPortAudio | kPortInput;
constexpr uint32_t kAO = kPortAudio | kPortOutput;

// With a count of 0 the pointer is not touched, so a list that was never allocated may be null.
std::vector<int32_t> List(const int32_t* list, uint32_t count) {
    return count == 0 ? std::vector<int32_t>{} : std::vector<int32_t>(list, list + count);
}

struct PortExpect {
    uint32_t flags;
    float lower, upper, defaultValue;
};

TEST(LadspaPorts, EveryDefaultWithEveryBound) {
    KLadspa lib;
    ASSERT_TRUE(lib.load(K_FIXTURE_HINTS));
    ASSERT_TRUE(lib.initDescriptor(0));
    ASSERT_TRUE(lib.initPorts());

    using namespace kbridgetest;
    for (int d = 0; d < kGridDefaults; ++d)
        for (int b = 0; b < kGridBounds; ++b) {
            // For example d = 2 (low) and b = 3 (both) is port 11: 2 × 0.75 + 10 × 0.25 = 4. With
            // b = 1 (below only) the missing upper bound reads 1, the same formula gives 1.75, and
            // the declared lower bound lifts it to 2.
            const KLadspaPort& p = lib.ports[4 * d + b];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.flags, kCI);
            EXPECT_EQ(p.lower, kGridLower[b]);
            // With only a lower bound declared this is 1 while lower is 2, so code that uses a
            // port's range cannot count on lower <= upper.
            EXPECT_EQ(p.upper, kGridUpper[b]);
            // Exact comparison works because the values in the table, such as 0.25 and 7.5, have
            // exact binary forms.
            EXPECT_EQ(p.defaultValue, kGridDefault[d][b]);
        }
    lib.unload();
}

TEST(LadspaPorts, FlagsAndSpecialRanges) {
    KLadspa lib;
    ASSERT_TRUE(lib.load(K_FIXTURE_HINTS));
    ASSERT_TRUE(lib.initDescriptor(0));
    ASSERT_TRUE(lib.initPorts());
    // Entry i describes port 44 + i, right after the 11 × 4 ports of the grid. A default may lie
    // outside the range, as on port 49 with 100 in 0 to 1. On port 50 the geometric low value is
    // about 50.3, where the linear formula would give 215.
    const PortExpect special[] = {
        {kCI | kPortToggled, 0, 1, 1},                     // 44 toggle on
        {kCI | kPortToggled | kPortInteger, 0, 1, 1},      // 45 toggle integer
        {kCI | kPortToggled, 0, 1, 0.5f},                  // 46 toggle half
        {kCI | kPortToggled, 2, 5, 2},                     // 47 toggle 2 to 5
        {kCI | kPortToggled, -1, 1, -1},                   // 48 toggle negative
        {kCI | kPortToggled, 0, 1, 100},                   // 49 toggle 100
        // 50 and 51: geometric, as ladspa.h defines LOW on a logarithmic port
        {kCI | kPortLogarithmic, 20, 800, static_cast<float>(std::exp(std::log(20.0) * 0.75 + std::log(800.0) * 0.25))},
        {kCI | kPortLogarithmic, 2, 10, static_cast<float>(std::exp(std::log(2.0) * 0.75 + std::log(10.0) * 0.25))},
        {kCI | kPortInteger, 0, 10, 5},                    // 52
        {kCI | kPortInteger, 0, 2.5f, 0},                  // 53
        {kCI | kPortSampleRate, 0, 0.5f, 0},               // 54 bounds stay as declared
        {kCI | kPortSampleRate | kPortInteger, 0, 1, 1},   // 55
        {kCI | kPortSampleRate | kPortToggled, 0, 1, 1},   // 56
        {kCI, -12, 12, 0},                                 // 57
        {kAI, 0, 1, 0},                                    // 58
        {kAO, 0, 1, 0},                                    // 59
    };
    // 44 + 16 = 60 ports. Checked before the loop, which would otherwise index past a shorter
    // table.
    ASSERT_EQ(lib.numPorts, 44u + std::size(special));
    for (size_t i = 0; i < std::size(special); ++i) {
        const KLadspaPort& p = lib.ports[44 + i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.flags, special[i].flags);
        EXPECT_EQ(p.lower, special[i].lower);
        EXPECT_EQ(p.upper, special[i].upper);
        EXPECT_EQ(p.defaultValue, special[i].defaultValue);
    }
    // Ports 0 to 57 are all control inputs, so here the list equals the port numbers; the last two
    // ports are the audio pair.
    std::vector<int32_t> controls(58);
    for (int32_t i = 0; i < 58; ++i)
        controls[i] = i;
    EXPECT_EQ(List(lib.controlInputPorts, lib.numControlInputs), controls);
    EXPECT_EQ(List(lib.controlOutputPorts, lib.numControlOutputs), std::vector<int32_t>{});
    EXPECT_EQ(List(lib.audioInputPorts, lib.numAudioInputs), std::vector<int32_t>{58});
    EXPECT_EQ(List(lib.audioOutputPorts, lib.numAudioOutputs), std::vector<int32_t>{59});
    // Equality, so no other property bit may be set.
    EXPECT_EQ(lib.properties, static_cast<uint32_t>(LADSPA_PROPERTY_HARD_RT_CAPABLE));
    lib.unload();
}

TEST(LadspaPorts, ListsKeepPortOrder) {
    KLadspa lib;
    ASSERT_TRUE(lib.load(K_FIXTURE_RECORDING));
    ASSERT_TRUE(lib.initDescriptor(0));
    ASSERT_TRUE(lib.initPorts());
    // The lists hold port numbers, not positions: the second audio input of this fixture is port
    // 6.
    EXPECT_EQ(List(lib.audioInputPorts, lib.numAudioInputs), (std::vector<int32_t>{1, 6}));
    EXPECT_EQ(List(lib.audioOutputPorts, lib.numAudioOutputs), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(List(lib.controlInputPorts, lib.numControlInputs), (std::vector<int32_t>{0, 2, 5, 8}));
    EXPECT_EQ(List(lib.controlOutputPorts, lib.numControlOutputs), std::vector<int32_t>{4});
    EXPECT_STREQ(lib.ports[6].name, "In R");
    lib.unload();
}

TEST(LadspaPorts, LargeDescriptorIsTabledWhole) {
    KLadspa lib;
    ASSERT_TRUE(lib.load(K_FIXTURE_LARGE));
    ASSERT_TRUE(lib.initDescriptor(0));
    ASSERT_TRUE(lib.initPorts());
    // The four list sizes below add up to it: 1005 + 39 + 16 + 20 = 1080.
    EXPECT_EQ(lib.numPorts, 1080u);
    EXPECT_EQ(lib.numControlInputs, 1005u);
    EXPECT_EQ(lib.numControlOutputs, 39u);
    EXPECT_EQ(lib.numAudioInputs, 16u);
    EXPECT_EQ(lib.numAudioOutputs, 20u);
    // Counts how often each port turns up over all four lists.
    std::vector<int> seen(1080, 0);
    for (const auto& [list, count] : {std::pair{lib.controlInputPorts, lib.numControlInputs},
                                      std::pair{lib.controlOutputPorts, lib.numControlOutputs},
                                      std::pair{lib.audioInputPorts, lib.numAudioInputs},
                                      std::pair{lib.audioOutputPorts, lib.numAudioOutputs}})
        for (uint32_t k = 0; k < count; ++k) {
            ++seen[list[k]];
            if (k > 0) {
                // Strictly rising, which shows the port order and rules out a port listed twice in
                // one list.
                EXPECT_LT(list[k - 1], list[k]);
            }
        }
    // Every entry must be exactly 1: a port missing from the lists would leave a 0, one found in
    // two lists a 2.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1080);
    lib.unload();
}

TEST(LadspaPorts, NullPortNamesReadEmpty) {
    KLadspa lib;
    ASSERT_TRUE(lib.load(K_FIXTURE_NULL_TEXTS));
    ASSERT_TRUE(lib.initDescriptor(0));
    ASSERT_TRUE(lib.initPorts());
    // A missing name becomes the empty text, so code that prints or compares names needs no null
    // check.
    EXPECT_STREQ(lib.ports[0].name, "");
    EXPECT_STREQ(lib.ports[1].name, "");
    // The named port after the two without a name shows that they keep their places in the table.
    EXPECT_STREQ(lib.ports[2].name, "Steps");
    lib.unload();
}

TEST(LadspaLibrary, DescriptorSelection) {
    const struct {
        const char* what;
        const char* path;
        bool loads;
        uint32_t descriptors;
        unsigned index;
        // `selected` is the result of initDescriptor and `tabled` that of initPorts. They differ
        // for descriptor 3, which exists but whose port count is refused.
        bool selected;
        bool tabled;
        uint32_t ports;
    } cases[] = {
        {"missing library", "/nonexistent/fixture.so", false, 0, 0, false, false, 0},
        {"empty path", "", false, 0, 0, false, false, 0},
        {"no ladspa_descriptor", K_FIXTURE_NO_ENTRY, true, 0, 0, false, false, 0},
        {"first descriptor", K_FIXTURE_HINTS, true, 6, 0, true, true, 60},
        {"second descriptor", K_FIXTURE_HINTS, true, 6, 1, true, true, 9},
        {"no ports", K_FIXTURE_HINTS, true, 6, 2, true, true, 0},
        {"a port count no table holds", K_FIXTURE_HINTS, true, 6, 3, true, false, 0},
        {"fixed rate defaults", K_FIXTURE_HINTS, true, 6, 4, true, true, 4},
        {"values", K_FIXTURE_HINTS, true, 6, 5, true, true, 19},
        {"one past the last", K_FIXTURE_HINTS, true, 6, 6, false, false, 0},
        {"index -1 as unsigned", K_FIXTURE_HINTS, true, 6, 0xFFFFFFFFu, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KLadspa lib;
        EXPECT_EQ(lib.load(c.path), c.loads);
        EXPECT_EQ(lib.isLoaded, c.loads);
        // Must give 0 rather than fail when no library is loaded or when the library has no entry
        // point.
        EXPECT_EQ(lib.countDescriptors(), c.descriptors);
        EXPECT_EQ(lib.initDescriptor(c.index), c.selected);
        // Called even where no descriptor was selected; it then has to return false.
        EXPECT_EQ(lib.initPorts(), c.tabled);
        // A failed initPorts drops the descriptor too, so a non-null descriptor means that the
        // port table is there as well.
        EXPECT_EQ(lib.descriptor != nullptr, c.tabled);
        EXPECT_EQ(lib.numPorts, c.ports);
        // A refused table must leave no list sizes behind for later loops to run on.
        if (!c.tabled) {
            EXPECT_EQ(lib.numControlInputs + lib.numControlOutputs + lib.numAudioInputs +
                          lib.numAudioOutputs,
                      0u);
        }
        // Without an instance none of these reaches the plug-in.
        lib.instantiate(48000);
        // Says nothing about descriptors with a table, whose plug-in may or may not give an
        // instance; without a table there must be none.
        EXPECT_FALSE(lib.isInstantiated && !c.tabled);
        lib.cleanup();
        lib.unload();
        // Repeated on purpose: a second unload has to find nothing left to do.
        lib.unload();
        EXPECT_FALSE(lib.isLoaded);
        EXPECT_EQ(lib.handle, nullptr);
        EXPECT_EQ(lib.descriptor, nullptr);
    }
}

class LadspaGuards : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return.
    void open(const char* path) {
        // Opens the library before lib does. The loader keeps one image per file, so the log
        // attached here also receives the calls made through lib.
        recorder = std::make_unique<kbridgetest::FixtureRecorder>(path);
        ASSERT_TRUE(recorder->attached());
        ASSERT_TRUE(lib.load(path));
        ASSERT_TRUE(lib.initDescriptor(0));
        ASSERT_TRUE(lib.initPorts());
        // 64 samples per port, more than the 16 of the longest block. The vector does not grow
        // after open, so the connected addresses stay valid.
        for (uint32_t p = 0; p < lib.numPorts; ++p)
            buffers.emplace_back(64, 0.0f);
    }
    // Goes through connect_port for the audio ports as well, which matters where
    // connectAudioAndRun is tested.
    void connectAll() {
        for (uint32_t p = 0; p < lib.numPorts; ++p)
            lib.connect_port(p, buffers[p].data());
    }
    // Runs after a failed assertion too, and before the members are destroyed, so the last calls
    // of the plug-in still find the log alive.
    void TearDown() override {
        lib.cleanup();
        lib.unload();
    }
    std::vector<int> lifecycle() const { return recorder->lifecycle(); }

    // Declared before lib and therefore destroyed after it.
    std::unique_ptr<kbridgetest::FixtureRecorder> recorder;
    KLadspa lib;
    std::vector<std::vector<float>> buffers;
};

// Short names so that an expected sequence reads as a line: I, A, R, D, C is one full life of an
// instance.
constexpr int I = kFixtureInstantiate, A = kFixtureActivate, R = kFixtureRun,
              D = kFixtureDeactivate, C = kFixtureCleanup;

TEST_F(LadspaGuards, CallsOutOfOrderDoNothing) {
    open(K_FIXTURE_RECORDING);
    lib.run(16);         // nothing to run
    lib.activate();      // nothing to activate
    lib.deactivate();    // not active
    lib.connect_port(0, buffers[0].data());
    // The raw count, since lifecycle() leaves connects out and would not show the connect_port
    // tried without an instance.
    EXPECT_EQ(recorder->log().count, 0u);

    lib.instantiate(44100);
    connectAll();
    lib.connect_port(lib.numPorts, buffers[0].data());  // no such port
    // Still one connect per port: numPorts is one past the last index, so the call above must not
    // get through.
    EXPECT_EQ(recorder->calls(kFixtureConnect).size(), lib.numPorts);
    lib.run(16);         // not active
    lib.activate();
    lib.activate();      // a second activate is no LADSPA call
    lib.run(16);
    lib.deactivate();
    lib.deactivate();
    lib.run(16);         // inactive again
    lib.activate();
    lib.run(8);
    lib.cleanup();       // deactivates first
    lib.cleanup();
    lib.run(8);
    // Of the five calls to run after instantiate, two arrive: the 16 samples after the first
    // activate and the 8 after the second. The final D and C both come from the first cleanup.
    EXPECT_EQ(lifecycle(), (std::vector<int>{I, A, R, D, A, R, D, C}));
    EXPECT_EQ(recorder->calls(kFixtureInstantiate)[0].arg, 44100u);
    // The second run that arrived is the block of 8 made while active; the one after cleanup left
    // no trace.
    EXPECT_EQ(recorder->calls(kFixtureRun)[1].arg, 8u);
    EXPECT_FALSE(lib.isInstantiated);
    EXPECT_FALSE(lib.isActive);
}

TEST_F(LadspaGuards, SecondInstantiateReleasesTheFirst) {
    open(K_FIXTURE_RECORDING);
    lib.instantiate(44100);
    lib.activate();
    // Kept for comparison with the log, because lib.instance is replaced by the next call.
    const void* first = lib.instance;
    lib.instantiate(48000);
    EXPECT_NE(lib.instance, nullptr);
    // The active state does not carry over: the caller has to activate the new instance itself.
    EXPECT_FALSE(lib.isActive);
    // The old instance is deactivated and cleaned up before the new one is created, so the two
    // never exist side by side.
    EXPECT_EQ(lifecycle(), (std::vector<int>{I, A, D, C, I}));
    const auto calls = recorder->calls();
    // Nothing was connected, so calls() lines up with the lifecycle above: entry 3 is the cleanup,
    // entry 4 the second instantiate.
    EXPECT_EQ(calls[3].instance, first);
    EXPECT_EQ(calls[4].arg, 48000u);
}

TEST_F(LadspaGuards, WithoutActivateTheInstanceStillRuns) {
    // This fixture has no activate or deactivate of its own, so the log can show neither; isActive
    // must follow the calls all the same.
    open(K_FIXTURE_NO_ACTIVATE);
    lib.instantiate(22050);
    connectAll();
    lib.run(4);
    lib.activate();
    EXPECT_TRUE(lib.isActive);
    lib.run(4);
    lib.deactivate();
    EXPECT_FALSE(lib.isActive);
    lib.run(4);
    lib.cleanup();
    // One R for three calls to run: the first comes before activate and the last after deactivate,
    // and the gate holds even though the plug-in has neither function.
    EXPECT_EQ(lifecycle(), (std::vector<int>{I, R, C}));
}

TEST_F(LadspaGuards, NullInstanceIsNeverUsed) {
    open(K_FIXTURE_NULL_INSTANCE);
    lib.instantiate(48000);
    EXPECT_FALSE(lib.isInstantiated);
    connectAll();
    lib.activate();
    lib.run(4);
    lib.deactivate();
    lib.cleanup();
    EXPECT_EQ(lifecycle(), std::vector<int>{I});
    // One entry in all, the instantiate itself. This also covers connectAll, whose calls
    // lifecycle() would hide.
    EXPECT_EQ(recorder->log().count, 1u);
}

TEST_F(LadspaGuards, UnloadCleansUpAndForgetsTheLibrary) {
    open(K_FIXTURE_RECORDING);
    // While the test held its own reference, unload could not remove the library and isLoaded
    // would stay true. The log belongs to the recorder and outlives the library.
    recorder->release();
    lib.instantiate(48000);
    lib.activate();
    lib.unload();
    // unload was called on an active instance and has to deactivate and clean up first, while the
    // plug-in's code is still loaded.
    EXPECT_EQ(lifecycle(), (std::vector<int>{I, A, D, C}));
    EXPECT_FALSE(recorder->isLoaded());
    EXPECT_EQ(lib.descriptor, nullptr);
    // Would point into the unloaded library if it were kept.
    EXPECT_EQ(lib.descriptorFunction, nullptr);
    EXPECT_EQ(lib.numPorts, 0u);
    EXPECT_EQ(lib.countDescriptors(), 0u);
    EXPECT_FALSE(lib.initDescriptor(0));
}

// The audio ports are connected again only where the host's channel moved:
// LADSPA keeps a connection until the next connect_port. A new instance, or
// a connect_port that reached an audio port, connects every one again.
TEST_F(LadspaGuards, AudioPortsConnectedAgainOnlyWhereTheChannelMoved) {
    open(K_FIXTURE_RECORDING);  // audio inputs 1, 6; outputs 3, 7
    lib.instantiate(48000);
    // Leaves the audio ports on `buffers`, not on `pool`, so the first block has to move all four.
    connectAll();
    lib.activate();
    // Six channels for four ports, so a step can move one port to a channel not in use or put two
    // ports on the same one.
    std::vector<float> pool[6];
    for (auto& b : pool) b.assign(16, 0.0f);
    struct Step {
        enum Kind { Block, Instantiate, ConnectAudio, ConnectControl } kind;
        int channels[4];                  // pool entries: in 0, in 1, out 0, out 1
        std::vector<unsigned long> ports;  // connected by this block, in order
    };
    // Each step starts from the connections the one before left, so the order matters. In the
    // third, output 1 moves from channel 3 to 4 and only port 7 is connected; after Instantiate
    // the same four channels are all connected again. The expected order is inputs first, then
    // outputs, hence 1, 6, 3, 7.
    const Step steps[] = {
        {Step::Block, {0, 1, 2, 3}, {1, 6, 3, 7}},  // connectAll's buffers differ
        {Step::Block, {0, 1, 2, 3}, {}},
        {Step::Block, {0, 1, 2, 4}, {7}},
        {Step::Block, {0, 1, 0, 4}, {3}},            // in place: output 0 on input 0
        {Step::Block, {5, 1, 0, 4}, {1}},
        {Step::Instantiate, {}, {}},
        {Step::Block, {5, 1, 0, 4}, {1, 6, 3, 7}},
        {Step::ConnectAudio, {}, {}},
        {Step::Block, {5, 1, 0, 4}, {1, 6, 3, 7}},
        {Step::ConnectControl, {}, {}},
        {Step::Block, {5, 1, 0, 4}, {}},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        if (step.kind == Step::Instantiate) {
            // As the bridge does: the control ports only, the block the rest.
            lib.instantiate(48000);
            for (uint32_t p = 0; p < lib.numPorts; ++p)
                if ((lib.ports[p].flags & kPortAudio) == 0) lib.connect_port(p, buffers[p].data());
            // A new instance starts inactive, and the next block expects its run to reach the
            // plug-in.
            lib.activate();
            continue;
        }
        if (step.kind == Step::ConnectAudio || step.kind == Step::ConnectControl) {
            // Port 3 is an audio output, port 0 a control input. The single call on port 3 makes
            // the next block connect all four audio ports, not just that one; the call on port 0
            // must cause no audio connect.
            lib.connect_port(step.kind == Step::ConnectAudio ? 3 : 0, buffers[0].data());
            continue;
        }
        float* ins[] = {pool[step.channels[0]].data(), pool[step.channels[1]].data()};
        float* outs[] = {pool[step.channels[2]].data(), pool[step.channels[3]].data()};
        // Drops the calls of earlier steps, so the log holds this block alone.
        recorder->clear();
        lib.connectAudioAndRun(ins, outs, 16);
        std::vector<unsigned long> connected;
        for (const FixtureCall& c : recorder->calls(kFixtureConnect)) {
            connected.push_back(c.arg);
            const bool isInput = c.arg == 1 || c.arg == 6;
            const int k = c.arg == 1 || c.arg == 3 ? 0 : 1;
            // The address counts as well as the port: connecting the right port to its old channel
            // would pass the list check below.
            EXPECT_EQ(c.address, isInput ? ins[k] : outs[k]) << "port " << c.arg;
        }
        // Compares the order too, and an empty list demands that no port was connected.
        EXPECT_EQ(step.ports, connected);
        // The block must run exactly once, also when no connection changed.
        ASSERT_EQ(recorder->calls(kFixtureRun).size(), 1u);
    }
}

}  // namespace
