// Control inputs as the host sees them: one parameter per control input,
// toggles as "Off"/"On", integers in whole steps, everything else
// continuous; sample-rate ports scaled by the instance's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hint_grid.h"
#include "recorded_wrapper.h"

namespace {

using kbridgetest::kR;
using kbridgetest::RecordedWrapper;

std::string Display(kvsthost::Effect& fx, int index, float normalized) {
    fx.setParameter(index, normalized);
    return fx.getParameterDisplay(index).text;
}

struct ParamCase {
    int index;
    const char* name;
    float normalizedDefault;
    float at;                 // a normalised value to display
    const char* shown;        // before the first mains-on
    const char* shownAtRate;  // after it, at 48000
    float delivered;          // the plain value of the default at the first block
};

// Ports 44 to 57 of the hints fixture.
const ParamCase kSpecialParams[] = {
    {44, "toggle on", 1.0f, 0.49f, "Off", "Off", 1},
    {45, "toggle integer", 1.0f, 0.5f, "On", "On", 1},
    {46, "toggle half", 0.0f, 1.0f, "On", "On", 0},
    {47, "toggle 2 to 5", 1.0f, 0.0f, "Off", "Off", 1},   // bounds ignored: 0 to 1
    {48, "toggle negative", 0.0f, 1.0f, "On", "On", 0},   // a default of -1 starts "Off"
    {49, "toggle 100", 1.0f, 0.0f, "Off", "Off", 1},      // held to "On"
    // Defaults geometric as ladspa.h has them; the mapping stays linear.
    {50, "log", (50.297337f - 20.0f) / 780.0f, 0.5f, "410.0", "410.0", 50.297337f},
    {51, "log 2 to 10", (2.9906976f - 2.0f) / 8.0f, 1.0f, "10.00", "10.00", 2.9906976f},
    {52, "int 0 to 10", 0.5f, 0.95f, "10", "10", 5},      // 11 steps
    {53, "int 0 to 2.5", 0.0f, 1.0f, "2", "2", 0},        // the whole numbers 0 to 2
    {54, "rate upper", 0.0f, 1.0f, "0.500", "24000", 0},
    {55, "rate integer", 1.0f, 1.0f, "1", "48000", 48000},
    {56, "rate toggle", 1.0f, 1.0f, "On", "On", 1},       // a toggle is never scaled
    {57, "float", 0.5f, 0.25f, "-6.00", "-6.00", 0},
};

TEST(WrapperMapping, EveryHintCombination) {
    RecordedWrapper w(K_FIXTURE_HINTS);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    ASSERT_EQ(fx.numParams(), 58);
    EXPECT_EQ(fx.numInputs(), 1);
    EXPECT_EQ(fx.numOutputs(), 1);

    // The grid: every port a float parameter over its bounds.
    using namespace kbridgetest;
    for (int d = 0; d < kGridDefaults; ++d)
        for (int b = 0; b < kGridBounds; ++b) {
            const int k = 4 * d + b;
            EXPECT_EQ(fx.getParameterName(k).text,
                      "grid " + std::to_string(d) + " " + std::to_string(b));
            const float expected =
                (kGridDefault[d][b] - kGridLower[b]) * (1.0f / (kGridUpper[b] - kGridLower[b]));
            // The host reads a default off the range as its nearest end.
            EXPECT_FLOAT_EQ(fx.getParameter(k), std::min(1.0f, std::max(0.0f, expected))) << k;
        }
    for (const ParamCase& c : kSpecialParams) {
        EXPECT_EQ(fx.getParameterName(c.index).text, c.name);
        EXPECT_EQ(fx.getParameterLabel(c.index).text, "");
        EXPECT_FLOAT_EQ(fx.getParameter(c.index), c.normalizedDefault) << c.name;
    }

    // The first block delivers every default as a plain value.
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    kvsthost::AudioBuffers in(1, 16), out(1, 16);
    fx.process(in.view(), out.view(), 16);
    const auto runs = w.log().calls(kR);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].controlCount, 58u);
    for (int d = 0; d < kGridDefaults; ++d)
        for (int b = 0; b < kGridBounds; ++b) {
            // Exactly the default, as a LADSPA host writes it.
            EXPECT_EQ(runs[0].controls[4 * d + b], kGridDefault[d][b]) << 4 * d + b;
        }
    for (const ParamCase& c : kSpecialParams)
        EXPECT_FLOAT_EQ(runs[0].controls[c.index], c.delivered) << c.name;
}

TEST(WrapperMapping, DisplayTextsAndTheRate) {
    RecordedWrapper w(K_FIXTURE_HINTS);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    for (const ParamCase& c : kSpecialParams)
        EXPECT_EQ(Display(fx, c.index, c.at), c.shown) << c.name;
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    for (const ParamCase& c : kSpecialParams)
        EXPECT_EQ(Display(fx, c.index, c.at), c.shownAtRate) << c.name;
}

// "Cutoff", 0 to 0.5 of the rate: display and delivery agree.
TEST(WrapperMapping, SampleRatePortIsScaledEverywhere) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    EXPECT_EQ(fx.getParameterName(3).text, "Cutoff");
    EXPECT_FLOAT_EQ(fx.getParameter(3), 0.5f);
    EXPECT_EQ(fx.getParameterDisplay(3).text, "0.250");  // the rate is not known yet
    fx.setSampleRate(44100.0f);
    fx.mainsOn();
    EXPECT_EQ(fx.getParameterDisplay(3).text, "11025");
    kvsthost::AudioBuffers in(2, 8), out(2, 8);
    fx.process(in.view(), out.view(), 8);
    fx.setParameter(3, 1.0f);
    EXPECT_EQ(fx.getParameterDisplay(3).text, "22050");
    fx.process(in.view(), out.view(), 8);
    fx.setParameter(3, 0.1f);
    fx.process(in.view(), out.view(), 8);
    const auto runs = w.log().calls(kR);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].controls[3], 11025.0f);
    EXPECT_EQ(runs[1].controls[3], 22050.0f);
    EXPECT_FLOAT_EQ(runs[2].controls[3], 2205.0f);
}

// LADSPA's fixed defaults are plain numbers on a sample-rate port too: 440
// means 440 Hz at any rate, unlike a default taken from the bounds.
TEST(WrapperMapping, FixedDefaultOfSampleRatePortIsNotScaled) {
    struct Case {
        const char* what;
        bool hostSetsFirst;
        float expected[3];  // "rate 440", "rate 1", "rate middle" at the first run
    } cases[] = {
        {"defaults", false, {440.0f, 1.0f, 11025.0f}},
        {"a value the host set before the first mains-on is kept", true, {11025.0f, 1.0f, 11025.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedWrapper w(K_FIXTURE_HINTS, 4);
        ASSERT_TRUE(w.fx);
        kvsthost::Effect& fx = *w.fx;
        ASSERT_EQ(fx.numParams(), 3);
        // Before the rate is known the default sits where it would at 48000.
        EXPECT_FLOAT_EQ(fx.getParameter(0), 440.0f / 48000.0f / 0.5f);
        EXPECT_FLOAT_EQ(fx.getParameter(2), 0.5f);
        if (c.hostSetsFirst)
            fx.setParameter(0, 0.5f);
        fx.setSampleRate(44100.0f);
        fx.mainsOn();
        EXPECT_FLOAT_EQ(fx.getParameter(0), c.hostSetsFirst ? 0.5f : 440.0f / 44100.0f / 0.5f);
        EXPECT_EQ(fx.getParameterDisplay(0).text, c.hostSetsFirst ? "11025" : "440.0");
        kvsthost::AudioBuffers out(1, 8);
        fx.process(nullptr, out.view(), 8);
        const auto runs = w.log().calls(kR);
        ASSERT_EQ(runs.size(), 1u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(runs[0].controls[k], c.expected[k], c.expected[k] * 1e-6f) << k;
    }
}

}  // namespace

// What a LADSPA host writes into each port, untouched at two rates and set,
// where the hints leave it to the host: a default no normalised value hits,
// no default with 0 outside the range, a default outside the bounds,
// fractional and reversed integer bounds, sample-rate ranges.
TEST(WrapperMapping, PortsGetWhatALadspaHostWrites) {
    const struct {
        const char* name;
        float at48k, at96k;  // untouched
        float set;           // a normalised value, then what it gives at 96000
        float given;
    } cases[] = {
        {"0 on -30 to 20", 0, 0, 1, 20},
        {"no default, 0.01 to 0.99", 0.01f, 0.01f, 1, 0.99f},
        {"no default, -5 to -1", -1, -1, 0, -5},
        {"0 on 1 to 30", 1, 1, 1, 30},
        {"100 above 10", 10, 10, 0, 0},
        {"int -0.1 to 5.1", 0, 0, 0.5f, 3},
        {"int 0.95 to 7.01", 1, 1, 1, 7},
        {"int middle of 0 to 3", 2, 2, 1, 3},
        {"no default, 10 to 2", 2, 2, 0, 10},
        {"int 5.5 to 0.5", 5, 5, 1, 1},
        {"rate, no default", 0.1f * 48000.0f, 0.1f * 96000.0f, 1, 0.5f * 96000.0f},
        {"rate low", 0.075f * 48000.0f, 0.075f * 96000.0f, 0, 0},
        {"rate 100", 0.01f * 48000.0f, 0.01f * 96000.0f, 1, 0.5f * 96000.0f},
        {"int 0 to 1", 0, 0, 1, 1},
        {"int -0.1 to 1.1", 1, 1, 0, 0},
        {"int 1 to 2", 1, 1, 1, 2},
        {"int 0 to 2", 0, 0, 1, 2},
        // Computed in double and rounded once at the rate: the fraction
        // rounded first, times 48000, would be 1517.8934.
        {"rate log middle", 1517.89331f, 3035.78662f, 1, 0.5f * 96000.0f},
    };
    RecordedWrapper w(K_FIXTURE_HINTS, 5);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    ASSERT_EQ(fx.numParams(), static_cast<int32_t>(std::size(cases)));
    kvsthost::AudioBuffers in(0, 16), out(1, 16);
    const auto lastRun = [&] {
        fx.process(in.view(), out.view(), 16);
        return w.log().calls(kR).back();
    };
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    const FixtureCall at48k = lastRun();
    fx.mainsOff();
    fx.setSampleRate(96000.0f);
    fx.mainsOn();
    const FixtureCall at96k = lastRun();
    for (size_t k = 0; k < std::size(cases); ++k)
        fx.setParameter(static_cast<int32_t>(k), cases[k].set);
    const FixtureCall set = lastRun();
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(fx.getParameterName(static_cast<int32_t>(k)).text,
                  std::string(cases[k].name).substr(0, 31));
        EXPECT_EQ(at48k.controls[k], cases[k].at48k);
        EXPECT_EQ(at96k.controls[k], cases[k].at96k);
        EXPECT_EQ(set.controls[k], cases[k].given);
    }
}

// A host that reads every value while the rate is provisional and writes
// them back once the real rate is known (Audacity does) leaves an untouched
// fixed default untouched: 440 stays 440 at every rate.
TEST(WrapperMapping, ValuesReadAndWrittenBackStayUntouched) {
    RecordedWrapper w(K_FIXTURE_HINTS, 4);  // 440, 1 and the middle, on rate ranges
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    std::vector<float> read;
    for (int32_t k = 0; k < fx.numParams(); ++k) read.push_back(fx.getParameter(k));
    // Before a rate is known, in multiples of it: 440 at its provisional place.
    EXPECT_EQ(fx.getParameterDisplay(0).text, "0.009");
    kvsthost::AudioBuffers in(0, 16), out(1, 16);
    for (float rate : {44100.0f, 96000.0f, 22050.0f}) {
        SCOPED_TRACE(rate);
        fx.mainsOff();
        fx.setSampleRate(rate);
        fx.mainsOn();
        for (int32_t k = 0; k < fx.numParams(); ++k) fx.setParameter(k, read[size_t(k)]);
        fx.process(in.view(), out.view(), 16);
        const FixtureCall run = w.log().calls(kR).back();
        EXPECT_EQ(run.controls[0], 440.0f);
        EXPECT_EQ(run.controls[1], 1.0f);
        EXPECT_EQ(run.controls[2], 0.25f * rate);
        EXPECT_EQ(fx.getParameterDisplay(0).text, "440.0");
        // What the host reads now, it writes back at the next rate.
        read.clear();
        for (int32_t k = 0; k < fx.numParams(); ++k) read.push_back(fx.getParameter(k));
    }
}

// An integer port of two whole numbers is a switch, as a toggle is (opcode
// 56, flag 1), and shows its two values; one of three whole numbers steps.
TEST(WrapperMapping, TwoWholeNumbersAreSwitches) {
    constexpr int32_t kGetParameterProperties = 56, kSwitch = 1, kFloatStep = 4;
    const struct {
        int32_t index;
        int32_t flags;
        const char* atZero;
        const char* atOne;
    } cases[] = {
        {5, kFloatStep, "0", "5"},    // int -0.1 to 5.1
        {13, kSwitch, "0", "1"},      // int 0 to 1
        {14, kSwitch, "0", "1"},      // int -0.1 to 1.1
        {15, kSwitch, "1", "2"},      // int 1 to 2
        {16, kFloatStep, "0", "2"},   // int 0 to 2
        {11, 0, "0.000", "14400"},    // rate low: continuous
    };
    RecordedWrapper w(K_FIXTURE_HINTS, 5);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    for (const auto& c : cases) {
        SCOPED_TRACE(fx.getParameterName(c.index).text);
        unsigned char record[152] = {};
        ASSERT_EQ(fx.dispatch(kGetParameterProperties, c.index, 0, record), 1);
        int32_t flags = 0;
        std::memcpy(&flags, record + 76, sizeof flags);
        EXPECT_EQ(flags, c.flags);
        fx.setParameter(c.index, 0.0f);
        EXPECT_EQ(fx.getParameterDisplay(c.index).text, c.atZero);
        fx.setParameter(c.index, 1.0f);
        EXPECT_EQ(fx.getParameterDisplay(c.index).text, c.atOne);
    }
}
