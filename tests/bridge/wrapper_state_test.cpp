// The state a host saves through a wrapper (get chunk, opcode 23) and
// restores (set chunk, 24): the plain values the ports ran with, a
// sample-rate port's in Hz, and which parameters the host never set; and
// every block that is not a whole state of this plug-in refused, changing
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "recorded_wrapper.h"
#include "wrapper_fixture.h"

namespace {

using kbridgetest::kA;
using kbridgetest::kR;
using kbridgetest::loadState;
using kbridgetest::RecordedWrapper;
using kbridgetest::saveState;
using Bytes = std::vector<unsigned char>;

// Reads the parameters back as the host sees them, normalised and in index order, so two results
// can be compared element by element.
std::vector<float> Values(const kvsthost::Effect& fx) {
    std::vector<float> values;
    for (int32_t k = 0; k < fx.numParams(); ++k) values.push_back(fx.getParameter(k));
    return values;
}

// The control inputs the plug-in ran with at the next block.
std::vector<float> Ports(RecordedWrapper& w) {
    // Processing a block adds a new run to the log, which is not cleared here, so the last entry
    // is the one this block caused. The instance must be switched on, since back() needs at least
    // one recorded run.
    kvsthost::AudioBuffers in(2, 8), out(2, 8);
    w.fx->process(in.view(), out.view(), 8);
    const FixtureCall run = w.log().calls(kR).back();
    return std::vector<float>(run.controls, run.controls + run.controlCount);
}

// Mixed ports: toggle, integer 1 to 8, 0 to 10, 0 to 0.5 of the rate.
struct Saved {
    // All four are taken from one instance after its block: the chunk, what the ports received,
    // the normalised values and the display texts.
    Bytes state;
    std::vector<float> ports, values;
    std::vector<std::string> shown;
};

std::vector<std::string> Shown(kvsthost::Effect& fx) {
    std::vector<std::string> shown;
    for (int32_t k = 0; k < fx.numParams(); ++k) shown.push_back(fx.getParameterDisplay(k).text);
    return shown;
}
// Plays the saving host: rate, mains-on, parameters, one block, then the chunk. The wrapper is
// destroyed on return, so whatever restores the state is another instance.
Saved SaveAt(float rate, const std::vector<std::pair<int32_t, float>>& sets,
             const char* fixture = K_FIXTURE_RECORDING, long index = 0) {
    RecordedWrapper w(fixture, index);
    Saved s;
    // A wrapper that failed to load gives an empty state, which callers catch by asserting on its
    // size.
    if (!w.fx) return s;
    w.fx->setSampleRate(rate);
    w.fx->mainsOn();
    for (const auto& [k, v] : sets) w.fx->setParameter(k, v);
    s.ports = Ports(w);
    s.values = Values(*w.fx);
    s.shown = Shown(*w.fx);
    s.state = saveState(*w.fx);
    return s;
}

const std::vector<std::pair<int32_t, float>> kSets = {{0, 0.0f}, {1, 0.5f}, {2, 0.37f}, {3, 0.1f}};

TEST(WrapperState, RecordAnnouncesChunks) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    EXPECT_NE(w.fx->flags() & kvsthost::kFlagProgramChunks, 0);
}

TEST(WrapperState, RestoredPortsRunWithTheSavedValues) {
    const struct {
        const char* what;
        float savedAt, restoredAt;
        // Whether the state is loaded before the restored instance is switched on or while it is
        // already running.
        bool beforeMainsOn;
        const char* fixture;
        long index;
        // Parameters missing here count as never set by the host, and are expected to follow the
        // restored rate instead of the saved Hz.
        std::vector<std::pair<int32_t, float>> sets;
        std::vector<float> ports;  // at the restored instance's next block
    } cases[] = {
        {"round trip at one rate", 48000, 48000, true, K_FIXTURE_RECORDING, 0, kSets,
         {0, 5, 3.7f, 0.05f * 48000}},
        {"a session restored while running", 48000, 48000, false, K_FIXTURE_RECORDING, 0, kSets,
         {0, 5, 3.7f, 0.05f * 48000}},
        {"saved at 48000, restored at 96000: the same Hz", 48000, 96000, true, K_FIXTURE_RECORDING,
         0, kSets, {0, 5, 3.7f, 0.05f * 48000}},
        {"and restored while running at 96000", 48000, 96000, false, K_FIXTURE_RECORDING, 0, kSets,
         {0, 5, 3.7f, 0.05f * 48000}},
        {"untouched parameters stay untouched at another rate", 48000, 96000, true,
         K_FIXTURE_HINTS, 4, {}, {440, 1, 0.25f * 96000}},
        {"a set fixed default keeps its Hz, an untouched one its default", 44100, 96000, true,
         K_FIXTURE_HINTS, 4, {{0, 0.5f}}, {0.25f * 44100, 1, 0.25f * 96000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Saved saved = SaveAt(c.savedAt, c.sets, c.fixture, c.index);
        ASSERT_FALSE(saved.state.empty());
        // Across rates the two may differ: an untouched port at a quarter of the rate expects
        // 24000 at 96000, but would have run with 12000 at 48000.
        if (c.savedAt == c.restoredAt) {
            EXPECT_EQ(saved.ports, c.ports);
        }
        // What a wrapper the host never touched shows at the restored rate.
        RecordedWrapper fresh(c.fixture, c.index);
        ASSERT_TRUE(fresh.fx);
        fresh.fx->setSampleRate(c.restoredAt);
        fresh.fx->mainsOn();
        const std::vector<float> untouched = Values(*fresh.fx);

        RecordedWrapper w(c.fixture, c.index);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        fx.setSampleRate(c.restoredAt);
        if (!c.beforeMainsOn) fx.mainsOn();
        EXPECT_EQ(loadState(fx, saved.state), 1);
        if (c.beforeMainsOn) {
            fx.mainsOn();
            // Activate itself must already see the restored values; checking only the next run
            // would miss ports written too late.
            const FixtureCall activate = w.log().calls(kA).back();
            EXPECT_EQ(std::vector<float>(activate.controls,
                                         activate.controls + activate.controlCount),
                      c.ports)
                << "at activate";
        }
        EXPECT_EQ(Ports(w), c.ports);
        // The host's values follow: at the same rate what it saved (a step
        // of an integer shows the same), an untouched one a fresh one's.
        const std::vector<float> values = Values(fx);
        // Only parameters absent from the case's sets are compared with the fresh wrapper. With
        // kSets all four are set, so this checks nothing there.
        for (size_t k = 0; k < values.size(); ++k) {
            bool set = false;
            for (const auto& s : c.sets) set = set || s.first == static_cast<int32_t>(k);
            if (!set) {
                EXPECT_EQ(values[k], untouched[k]) << k;
            }
        }
        if (c.savedAt == c.restoredAt) {
            EXPECT_EQ(Shown(fx), saved.shown);
            // Only the continuous parameters are compared exactly. The integer's 0.5 was delivered
            // as 5, which is exactly 4/7 of its range, so its normalised value need not return as
            // 0.5. Indices 2 and 3 rely on same-rate cases using the four-parameter fixture.
            EXPECT_EQ(values[2], saved.values[2]);
            EXPECT_EQ(values[3], saved.values[3]);
            // Saved again, it is the same state.
            EXPECT_EQ(saveState(fx), saved.state);
        }
    }
}

TEST(WrapperState, BlocksThatAreNoStateOfThisPluginChangeNothing) {
    const Saved saved = SaveAt(48000, kSets);
    // A 16-byte header, then five bytes per control, a float followed by a flag byte: 36 bytes for
    // four controls. The offsets edited below depend on this layout.
    ASSERT_EQ(saved.state.size(), 16u + 5u * 4u);
    const Saved other = SaveAt(48000, kSets, K_FIXTURE_HINTS, 1);  // the same ports, another id
    // Each edit works on its own copy of the valid state, so a case carries just the damage it
    // names.
    const auto edited = [&](const std::function<void(Bytes&)>& edit) {
        Bytes b = saved.state;
        edit(b);
        return b;
    };
    // Control k starts at 16 + 5 * k, which need not be aligned for a float, hence memcpy.
    const auto putFloat = [](Bytes& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); };
    // The changed count also grows the block by five bytes, to 41, so its length agrees with five
    // controls and the count itself has to be the reason for refusal.
    const struct {
        const char* what;
        Bytes state;
    } cases[] = {
        {"another plug-in's state", other.state},
        {"another count of controls", edited([](Bytes& b) { b[12] = 5; b.resize(b.size() + 5); })},
        {"a newer version", edited([](Bytes& b) { b[4] = 2; })},
        {"another magic", edited([](Bytes& b) { b[0] = 'X'; })},
        {"truncated", edited([](Bytes& b) { b.pop_back(); })},
        {"oversized", edited([](Bytes& b) { b.push_back(0); })},
        {"only a header", edited([](Bytes& b) { b.resize(16); })},
        {"shorter than a header", edited([](Bytes& b) { b.resize(7); })},
        {"a NaN", edited([&](Bytes& b) { putFloat(b, 16 + 5 * 2, std::nanf("")); })},
        {"an infinity", edited([&](Bytes& b) {
             // Control 3 starts at byte 31, after three whole entries, so a loader that applied
             // values as it checked them would already have changed the earlier parameters.
             putFloat(b, 16 + 5 * 3, std::numeric_limits<float>::infinity());
         })},
        {"an unknown flag", edited([](Bytes& b) { b[16 + 5 * 1 + 4] = 3; })},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedWrapper w(K_FIXTURE_RECORDING);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        fx.setSampleRate(48000.0f);
        fx.mainsOn();
        // Differs from the saved 0.37, so a block applied even in part would show: the port would
        // move from 9 to 3.7.
        fx.setParameter(2, 0.9f);
        const std::vector<float> values = Values(fx);
        // Taken before the load, as the reference for the run after it.
        const std::vector<float> ports = Ports(w);
        EXPECT_EQ(loadState(fx, c.state), 0);
        EXPECT_EQ(Values(fx), values);
        // Checked as well as the host's values, because a refused block could leave those alone
        // and still reach the ports.
        EXPECT_EQ(Ports(w), ports);
    }
    // A null block with a size.
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    // The size promises 20 bytes that do not exist, so the call must return 0 without reading
    // through the pointer.
    EXPECT_EQ(w.fx->dispatch(kvsthost::eff::kSetChunk, 0, 20, nullptr), 0);
}

}  // namespace
