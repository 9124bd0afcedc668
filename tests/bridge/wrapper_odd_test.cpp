// Control inputs whose hints declare ranges no ordinary plug-in does: what the
// host reads and what the port receives stay finite and agree.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "recorded_wrapper.h"

namespace {

using kbridgetest::kR;
using kbridgetest::RecordedWrapper;

struct OddCase {
    const char* name;
    float normalizedDefault;  // what the host reads before it sets anything
    const char* shown;        // the default's display before the first mains-on
    float delivered;          // the default at the first block, at 48000
    float at0, at1;           // delivered after the host sets 0, then 1
};

// Control inputs 0 to 10 of descriptor 0 of the odd fixture.
const OddCase kOddRanges[] = {
    {"NaN bounds", 0.5f, "0.500", 0.5f, 0, 1},           // absent: 0 to 1
    {"0 to inf", 0.5f, "0.500", 0.5f, 0, 1},             // the upper bound absent
    {"-inf to 10", 0.0f, "0.000", 0, 0, 10},             // the lower bound absent
    {"5 to 5", 0.0f, "5.000", 5, 5, 5},                  // holds its one value
    {"int 5 to 5", 0.0f, "5", 5, 5, 5},
    {"6 to 1", 0.5f, "3.500", 3.5f, 6, 1},               // mapped as declared
    {"int 6 to 1", 0.0f, "6", 6, 6, 1},                  // steps downwards
    {"int 3e38", 0.5f, "0.000", 0, -3e38f, 3e38f},       // too wide to step: float
    {"int 0 to 1e30", 0.5f, "99999", 5e29f, 0, 1e30f},
    {"float 3e38", 0.5f, "0.000", 0, -3e38f, 3e38f},     // the range overflows float
    {"rate 3e38", 1.0f, "99999", FLT_MAX, 0, FLT_MAX},   // times the rate, held finite
};
constexpr int kOddCount = sizeof kOddRanges / sizeof kOddRanges[0];

TEST(WrapperOdd, RangesGiveFiniteValuesThatDisplayAgrees) {
    RecordedWrapper w(K_FIXTURE_ODD);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    ASSERT_EQ(fx.numParams(), kOddCount);
    for (int k = 0; k < kOddCount; ++k) {
        const OddCase& c = kOddRanges[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fx.getParameterName(k).text, c.name);
        EXPECT_FLOAT_EQ(fx.getParameter(k), c.normalizedDefault);
        EXPECT_EQ(fx.getParameterDisplay(k).text, c.shown);
    }

    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    kvsthost::AudioBuffers in(1, 8), out(1, 8);
    fx.process(in.view(), out.view(), 8);
    for (const float x : {0.0f, 1.0f}) {
        for (int k = 0; k < kOddCount; ++k)
            fx.setParameter(k, x);
        fx.process(in.view(), out.view(), 8);
    }
    const auto runs = w.log().calls(kR);
    ASSERT_EQ(runs.size(), 3u);
    for (int k = 0; k < kOddCount; ++k) {
        const OddCase& c = kOddRanges[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runs[0].controls[k], c.delivered);
        EXPECT_EQ(runs[1].controls[k], c.at0);
        EXPECT_EQ(runs[2].controls[k], c.at1);
    }
}

}  // namespace
