// Several instances of one wrapper at once: what the instances of a
// descriptor share (its port table, its parameters that do not scale with
// the rate) outlives any one of them, and each keeps its own values and rate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recorded_wrapper.h"

namespace {

using kbridgetest::kR;
using kbridgetest::RecordedWrapper;

// The recording fixture's parameters: Enable, Steps (1..8), Amount (0..10),
// Cutoff (0..0.5 of the rate).
constexpr int kAmount = 2, kCutoff = 3;

struct Instance {
    const char* name;
    float rate;
    float amount, cutoff;                         // normalised, as set
    const char* amountShown;
    const char* cutoffShown;
    float amountDelivered, cutoffDelivered;       // what the port receives
};

// The controls one block of `fx` runs with.
std::vector<float> ControlsOfABlock(RecordedWrapper& w, kvsthost::Effect& fx) {
    kvsthost::AudioBuffers in(2, 16), out(2, 16);
    w.recorder->clear();
    fx.process(in.view(), out.view(), 16);
    const std::vector<FixtureCall> runs = w.log().calls(kR);
    if (runs.size() != 1)
        return {};
    return std::vector<float>(runs[0].controls, runs[0].controls + runs[0].controlCount);
}

// Each instance at its rate shows and delivers its own values; checked after
// every open and close, so that an instance that outlives the one that built
// what they share still reads it.
TEST(WrapperSharing, InstancesKeepTheirOwnValuesWhateverCloses) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    const Instance cases[] = {
        {"first", 44100.0f, 0.2f, 1.0f, "2.000", "22050", 2.0f, 22050.0f},
        {"second", 96000.0f, 0.8f, 0.5f, "8.000", "24000", 8.0f, 24000.0f},
        {"third", 48000.0f, 0.5f, 0.25f, "5.000", "6000", 5.0f, 6000.0f},
    };
    std::vector<std::unique_ptr<kvsthost::Effect>> open;
    open.push_back(std::move(w.fx.effect));
    for (size_t k = 1; k < std::size(cases); ++k)
        open.push_back(kvsthost::Effect::create(w.fx.library, w.host));
    for (size_t k = 0; k < open.size(); ++k) {
        ASSERT_TRUE(open[k]) << cases[k].name;
        kvsthost::Effect& fx = *open[k];
        fx.open();
        fx.setSampleRate(cases[k].rate);
        fx.mainsOn();
        fx.setParameter(kAmount, cases[k].amount);
        fx.setParameter(kCutoff, cases[k].cutoff);
    }

    auto checkAll = [&](const char* when) {
        for (size_t k = 0; k < open.size(); ++k) {
            if (!open[k])
                continue;
            SCOPED_TRACE(std::string(when) + ", " + cases[k].name);
            kvsthost::Effect& fx = *open[k];
            EXPECT_EQ(fx.getParameterName(kAmount).text, "Amount");
            EXPECT_EQ(fx.getParameterName(kCutoff).text, "Cutoff");
            EXPECT_EQ(fx.getParameterDisplay(kAmount).text, cases[k].amountShown);
            EXPECT_EQ(fx.getParameterDisplay(kCutoff).text, cases[k].cutoffShown);
            const std::vector<float> controls = ControlsOfABlock(w, fx);
            ASSERT_GE(controls.size(), 4u);
            EXPECT_EQ(controls[kAmount], cases[k].amountDelivered);
            EXPECT_EQ(controls[kCutoff], cases[k].cutoffDelivered);
        }
    };
    checkAll("all open");
    // The first, which built what they share, goes first; then the last one
    // alone, after a new instance came and went.
    open[0].reset();
    checkAll("first closed");
    open[1].reset();
    checkAll("second closed");
    {
        auto again = kvsthost::Effect::create(w.fx.library, w.host);
        ASSERT_TRUE(again);
        again->open();
        EXPECT_EQ(again->getParameterDisplay(kAmount).text, "5.000");
    }
    checkAll("a fourth came and went");
}

}  // namespace
