/*
 * Checks how plug-in parameters turn a host value in 0..1 into a plain value and back, how they
 * show it as text, and when a precomputed map may replace the call. The classes share from01, to01
 * and displayText, so tables can hold base pointers and run the same checks on float, integer and
 * text parameters. from01 is the reference: displayed text follows its result, and a map from
 * linearMap is held to its exact floats. KParamMapMatches decides whether that map may be used for
 * a given parameter. Many rows use NaN, infinities or unusual ranges to fix what happens outside
 * normal input.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "parameter.h"
#include "parameter_map.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// The text tables have static storage because a parameter keeps the pointer to its table, as the
// constructor test confirms.
const char* const kOffOn[] = {"Off", "On"};
const char* const kThree[] = {"low", "mid", "high"};

// What a plug-in's 32-byte display buffer receives.
std::string Shown(KParameter& p, float x) {
    char buffer[32];
    const char* text = p.displayText(x, buffer, sizeof buffer);
    EXPECT_EQ(text, buffer);
    // The return type is std::string, so the text is copied out before the local buffer ends.
    return text;
}

TEST(Parameter, PlainParameterMapsNothing) {
    KParameter p;
    // Both directions return their input unchanged, even outside 0..1: 7.5 stays 7.5, infinity
    // stays infinite, and negative zero is among the inputs.
    for (float x : {-3.0f, 0.0f, 0.25f, 7.5f, -0.0f, kInf}) {
        EXPECT_TRUE(SameFloat(p.from01(x), x)) << x;
        EXPECT_TRUE(SameFloat(p.to01(x), x)) << x;
    }
    EXPECT_EQ(Shown(p, 0.25f), "0.250");
}

// Everything a constructor must set, per class, and the accessors that read it.
TEST(Parameter, ConstructorsSetEveryField) {
    const char* name = "Gain";
    // The integer and text classes derive from KParamFloat, which lets one array and one loop
    // check them.
    std::unique_ptr<KParamFloat> params[] = {
        std::make_unique<KParamFloat>(name, -12.0f, 12.0f, 0.0f),
        std::make_unique<KParamInt>(name, 0.0f, 10.0f, 5.0f),
        std::make_unique<KParamText>(name, kOffOn, 2, 1),
    };
    // The default is stored normalised: 0 on -12..12 is 12 / 24 = 0.5, and entry 1 of a two-entry
    // table is 1 / 1 = 1. A parameter without steps still has a step count of 1, while 0..10 in
    // whole steps has 11.
    const struct {
        int32_t type;
        float min, max, step, range;
        bool stepped;
        int32_t steps;
        float normalizedDefault;
    } want[] = {
        {kParamTypeFloat, -12.0f, 12.0f, 0.0f, 24.0f, false, 1, 0.5f},
        {kParamTypeInt, 0.0f, 10.0f, 1.0f, 10.0f, true, 11, 0.5f},
        {kParamTypeText, 0.0f, 1.0f, 1.0f, 1.0f, true, 2, 1.0f},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        KParamFloat& p = *params[i];
        EXPECT_EQ(p.paramType, want[i].type);
        // This compares addresses, not characters: the parameter keeps the caller's pointer, so
        // the name must live as long as the parameter.
        EXPECT_EQ(p.name(), name);
        EXPECT_STREQ(p.label(), "");
        EXPECT_EQ(p.flags(), kParamAutomatable);
        // An index of -1 and a null widget are the state before the setters have been called.
        EXPECT_EQ(p.index(), -1);
        EXPECT_EQ(p.widget(), nullptr);
        EXPECT_TRUE(SameFloat(p.minValue, want[i].min));
        EXPECT_TRUE(SameFloat(p.maxValue, want[i].max));
        EXPECT_TRUE(SameFloat(p.stepSize, want[i].step));
        EXPECT_TRUE(SameFloat(p.valueRange, want[i].range));
        EXPECT_TRUE(SameFloat(p.inverseRange, 1.0f / want[i].range));
        EXPECT_EQ(p.stepped, want[i].stepped);
        EXPECT_EQ(p.stepCount, want[i].steps);
        EXPECT_TRUE(SameFloat(p.defaultValue(), want[i].normalizedDefault));
    }
    EXPECT_EQ(static_cast<KParamText&>(*params[2]).texts, kOffOn);
}

TEST(Parameter, SettersAreReadBack) {
    KParamFloat p("x", 0.0f, 1.0f, 0.0f);
    const char* unit = "dB";
    int widget = 0;
    p.label(unit);
    p.index(7);
    p.widget(&widget);
    // The label is held by address too, so the setter makes no copy of the text.
    EXPECT_EQ(p.label(), unit);
    EXPECT_EQ(p.index(), 7);
    EXPECT_EQ(p.widget(), &widget);
}

TEST(Parameter, IntStepCountIsRoundedRangePlusOne) {
    // A range of 2.5 rounds to 3 and gives 4 steps; 0.4 rounds to 0 and gives 1. The float just
    // below 0.5 still gives 2, because adding a half in single precision reaches 1. At 1e12 the
    // count stops at INT32_MAX instead of overflowing with the added one.
    const struct {
        float min, max;
        int32_t steps;
    } cases[] = {{0.0f, 10.0f, 11}, {0.0f, 2.5f, 4}, {0.0f, 0.4f, 1}, {-1.0f, 1.0f, 3},
                 {0.0f, 0.5f, 2}, {0.0f, 0.49999997f, 2}, {0.0f, 1e12f, INT32_MAX}};
    for (const auto& c : cases) {
        KParamInt p("n", c.min, c.max, c.min);
        EXPECT_EQ(p.stepCount, c.steps) << c.min << " to " << c.max;
    }
}

struct From01Case {
    const char* what;
    KParameter* param;
    float x, expected;
};

TEST(Parameter, From01Table) {
    KParamInt int10("n", 0.0f, 10.0f, 0.0f);
    KParamInt int25("n", 0.0f, 2.5f, 0.0f);
    KParamInt int04("n", 0.0f, 0.4f, 0.0f);
    KParamFloat gain("g", -12.0f, 12.0f, 0.0f);
    KParamFloat flat("f", 3.0f, 3.0f, 3.0f);
    KParamText offOn("t", kOffOn, 2, 0);
    // A stepped parameter multiplies by its step count and rounds down: on 0..10, 0.95 × 11 =
    // 10.45 gives 10, and 1.0 × 11 = 11 is held to 10. Below zero nothing holds it, so -0.5 × 11 =
    // -5.5 gives -6. A float parameter is linear and unclamped: -12 + 24 × -0.5 = -24.
    const From01Case cases[] = {
        {"int 0..10", &int10, 0.0f, 0.0f},
        {"int 0..10", &int10, 0.5f, 5.0f},
        {"int 0..10", &int10, 0.95f, 10.0f},
        {"int 0..10", &int10, 1.0f, 10.0f},
        {"int 0..10", &int10, 3.0f, 10.0f}, // held to the last step
        {"int 0..10", &int10, -0.5f, -6.0f}, // no clamp at the bottom
        {"int 0..2.5", &int25, 1.0f, 3.0f}, // four steps run past the maximum
        {"int 0..0.4", &int04, 0.0f, 0.0f},
        {"int 0..0.4", &int04, 0.6f, 0.0f},
        {"int 0..0.4", &int04, 1.0f, 0.0f},
        {"float -12..12", &gain, 0.25f, -6.0f},
        {"float -12..12", &gain, 1.0f, 12.0f},
        {"float -12..12", &gain, -0.5f, -24.0f},
        {"float -12..12", &gain, kNaN, -12.0f}, // no NaN leaves: the minimum
        {"float 3..3", &flat, 0.0f, 3.0f},
        {"float 3..3", &flat, 0.7f, 3.0f},
        {"float 3..3", &flat, 1.0f, 3.0f},
        {"text off/on", &offOn, 0.49f, 0.0f},
        {"text off/on", &offOn, 0.5f, 1.0f},
    };
    for (const From01Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " at " << c.x);
        EXPECT_TRUE(SameFloat(c.param->from01(c.x), c.expected));
    }
}

TEST(Parameter, To01IgnoresSteps) {
    KParamInt int10("n", 0.0f, 10.0f, 0.0f);
    KParamFloat gain("g", -12.0f, 12.0f, 0.0f);
    EXPECT_TRUE(SameFloat(int10.to01(5.0f), 0.5f));
    // On 0..10 the value 2.5 lies between two steps and still maps to 2.5 / 10, without being
    // moved to a step first.
    EXPECT_TRUE(SameFloat(int10.to01(2.5f), 0.25f));
    EXPECT_TRUE(SameFloat(gain.to01(-6.0f), 0.25f));
}

// The host stores to01 of a step and hands it back: it must land on that step.
TEST(Parameter, StepsSurviveTheRoundTrip) {
    KParamInt int10("n", 0.0f, 10.0f, 0.0f);
    KParamInt signedRange("n", -5.0f, 5.0f, 0.0f);
    KParamText three("t", kThree, 3, 0);
    // The casts give the list a single element type, which the loop needs because the three
    // objects have different classes.
    for (KParamFloat* p : {static_cast<KParamFloat*>(&int10),
                           static_cast<KParamFloat*>(&signedRange),
                           static_cast<KParamFloat*>(&three)}) {
        for (int j = 0; j < p->stepCount; ++j) {
            // Steps are one unit apart. On 0..10, step 3 is stored as 0.3, and 0.3 × 11 = 3.3
            // rounds down to 3 again; step 10 is stored as 1 and relies on the hold at the last
            // step.
            const float plain = p->minValue + static_cast<float>(j);
            EXPECT_TRUE(SameFloat(p->from01(p->to01(plain)), plain)) << p->minValue << " step " << j;
        }
    }
}

// Ranges no ordinary port declares: every result finite, equal bounds hold
// one value, reversed bounds map as given, overflowing ranges in double.
TEST(Parameter, OddRangesGiveNoNaNOrInfinity) {
    const float kMax = std::numeric_limits<float>::max();
    const struct {
        const char* what;
        std::shared_ptr<KParamFloat> param;
        float defaultNormalized;
        // The width of -3e38..3e38 is 6e38, above the float limit of about 3.4e38, yet the
        // midpoint must come out as 0. The integer range 6..1 gives 3 at the middle, not 3.5, so a
        // reversed range still moves in whole steps. Bounds that are NaN or infinite give the
        // range 0..1, and a NaN default gives 0.
        float at0, atHalf, at1;
    } cases[] = {
        {"float 3..3", std::make_shared<KParamFloat>("f", 3.0f, 3.0f, 3.0f), 0, 3, 3, 3},
        {"int 5..5", std::make_shared<KParamInt>("n", 5.0f, 5.0f, 5.0f), 0, 5, 5, 5},
        {"float reversed 6..1", std::make_shared<KParamFloat>("f", 6.0f, 1.0f, 3.5f), 0.5f, 6,
         3.5f, 1},
        {"int reversed 6..1", std::make_shared<KParamInt>("n", 6.0f, 1.0f, 6.0f), 0, 6, 3, 1},
        {"float range past the float limit", std::make_shared<KParamFloat>("f", -3e38f, 3e38f, 0.0f),
         0.5f, -3e38f, 0, 3e38f},
        {"float range below the smallest normal",
         std::make_shared<KParamFloat>("f", 0.0f, 1e-45f, 1e-45f), 1, 0, 0, 1e-45f},
        {"NaN and infinite bounds count as absent",
         std::make_shared<KParamFloat>("f", kNaN, kInf, kNaN), 0, 0, 0.5f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KParamFloat& p = *c.param;
        EXPECT_EQ(p.defaultValue(), c.defaultNormalized);
        EXPECT_EQ(p.from01(0.0f), c.at0);
        EXPECT_EQ(p.from01(0.5f), c.atHalf);
        EXPECT_EQ(p.from01(1.0f), c.at1);
        // The start of the range must map back to 0 even when both bounds are equal and dividing
        // by the width would be a division by zero.
        EXPECT_EQ(p.to01(c.at0), 0.0f);
        // Finite results are required for NaN, infinite and extreme input in both directions, so a
        // bad host value cannot spread through later arithmetic.
        for (float x : {kNaN, kInf, -kInf, kMax, -kMax, -1.0f, 2.0f}) {
            EXPECT_TRUE(std::isfinite(p.from01(x))) << x;
            EXPECT_TRUE(std::isfinite(p.to01(x))) << x;
        }
        EXPECT_TRUE(std::isfinite(p.to01(kNaN)));
    }
}

struct DisplayCase {
    const char* what;
    KParameter* param;
    float x;
    const char* expected;
};

TEST(Parameter, DisplayTextTable) {
    KParamFloat gain("g", -12.0f, 12.0f, 0.0f);
    KParamFloat freq("f", 20.0f, 20000.0f, 440.0f);
    KParamInt int10("n", 0.0f, 10.0f, 0.0f);
    KParamInt int25("n", 0.0f, 2.5f, 0.0f);
    KParamInt wide("n", -2000000000.0f, 2000000000.0f, 0.0f);
    KParamText offOn("t", kOffOn, 2, 0);
    KParamText three("t", kThree, 3, 0);
    // The text shows the result of from01, so the step rules apply here too: 0.5 on three entries
    // is 1.5, which rounds down to entry 1, "mid". Floats use five characters, as in "-6.00".
    // Integers use at most ten, so -2000000000, which needs eleven, is shown as a sign and nine
    // nines.
    const DisplayCase cases[] = {
        {"float -12..12", &gain, 0.25f, "-6.00"},
        {"float -12..12", &gain, 1.0f, "12.00"},
        {"float -12..12", &gain, 0.5f, "0.000"},
        {"float -12..12", &gain, kNaN, "-12.0"},
        {"float 20..20000", &freq, 1.0f, "20000"},
        {"int 0..10", &int10, 0.5f, "5"},
        {"int 0..10", &int10, 1.0f, "10"},
        {"int 0..10", &int10, -0.5f, "-6"},
        {"int 0..2.5", &int25, 1.0f, "3"},
        {"int wide", &wide, 0.0f, "-999999999"}, // ten characters, sign included
        {"int 0..10", &int10, kNaN, "0"}, // no undefined conversion of NaN
        {"text off/on", &offOn, 0.0f, "Off"},
        {"text off/on", &offOn, 0.49f, "Off"},
        {"text off/on", &offOn, 0.5f, "On"},
        {"text off/on", &offOn, 1.0f, "On"},
        {"text off/on", &offOn, 1.5f, "On"},
        // Never outside the table: below it or NaN the first entry, past it the last.
        {"text off/on", &offOn, -0.5f, "Off"},
        {"text off/on", &offOn, -1e30f, "Off"},
        {"text off/on", &offOn, kNaN, "Off"},
        {"text off/on", &offOn, 1e30f, "On"},
        {"text off/on", &offOn, kInf, "On"},
        {"text three", &three, 0.5f, "mid"},
        {"text three", &three, -kInf, "low"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " at " << c.x);
        EXPECT_EQ(Shown(*c.param, c.x), c.expected);
    }
}

TEST(Parameter, DisplayStaysInsideItsBuffer) {
    const std::string longText(300, 'x');
    const char* const table[] = {longText.c_str()};
    KParamText p("t", table, 1, 0);
    // A 32-byte buffer leaves room for 31 characters and the terminator.
    EXPECT_EQ(Shown(p, 0.0f), longText.substr(0, 31));

    // A smaller buffer, for every kind of text: cut to it, the byte after it
    // untouched.
    KParamFloat gain("g", -12.0f, 12.0f, 0.0f);
    KParamInt wide("n", -2000000000.0f, 2000000000.0f, 0.0f);
    // A size of 6 allows five characters. The long entry is simply cut, while the wide integer
    // becomes "-9999", the lowest number that fits, and not the misleading first digits "-2000".
    const struct {
        KParameter* param;
        const char* expected;
    } cuts[] = {{&p, "xxxxx"}, {&gain, "-12.0"}, {&wide, "-9999"}};
    for (const auto& c : cuts) {
        // The buffer is one byte larger than the size passed on, and the extra byte holds a mark
        // that must survive.
        char small[7];
        small[6] = '#';
        EXPECT_STREQ(c.param->displayText(0.0f, small, 6), c.expected);
        EXPECT_EQ(small[6], '#');
    }

    // With a count of zero there is no entry to show, so the null table must not be read and the
    // text is empty.
    KParamText empty("t", nullptr, 0, 0);
    EXPECT_EQ(Shown(empty, 0.5f), "");
}

// The audio thread's map gives the bits from01 gives, for every kind of
// range, wherever a host value can lie; where it cannot, it says so and
// from01 is called instead.
TEST(Parameter, MapMatchesFrom01) {
    // Rows with this marker leave the kind of map open, because for those ranges the test requires
    // agreement with from01 and nothing more.
    constexpr uint32_t kAnyKind = 99;
    struct Case {
        const char* what;
        std::unique_ptr<KParameter> param;
        uint32_t kind;  // kAnyKind: whichever, as long as it matches
    };
    Case cases[] = {
        {"float -12..12", std::make_unique<KParamFloat>("p", -12.0f, 12.0f, 0.0f), kParamMapLinear},
        {"float 20..20000", std::make_unique<KParamFloat>("p", 20.0f, 20000.0f, 440.0f), kParamMapLinear},
        {"float reversed", std::make_unique<KParamFloat>("p", 1.0f, -3.0f, 0.0f), kParamMapLinear},
        {"float equal bounds", std::make_unique<KParamFloat>("p", 5.0f, 5.0f, 5.0f), kParamMapLinear},
        {"float 1e-30..3e38", std::make_unique<KParamFloat>("p", 1e-30f, 3e38f, 3e30f), kParamMapLinear},
        {"int 0..10", std::make_unique<KParamInt>("p", 0.0f, 10.0f, 5.0f), kParamMapStepped},
        {"int 0..2.5", std::make_unique<KParamInt>("p", 0.0f, 2.5f, 0.0f), kParamMapStepped},
        {"int 0..0.4", std::make_unique<KParamInt>("p", 0.0f, 0.4f, 0.0f), kParamMapStepped},
        {"int -64..63", std::make_unique<KParamInt>("p", -64.0f, 63.0f, 0.0f), kParamMapStepped},
        {"int 1..1e6", std::make_unique<KParamInt>("p", 1.0f, 1e6f, 1.0f), kParamMapStepped},
        {"int reversed", std::make_unique<KParamInt>("p", 6.0f, 1.0f, 6.0f), kAnyKind},
        {"int too wide to step", std::make_unique<KParamInt>("p", -3e38f, 3e38f, 0.0f), kAnyKind},
        {"text of two", std::make_unique<KParamText>("p", kOffOn, 2, 1), kParamMapStepped},
        {"text of three", std::make_unique<KParamText>("p", kThree, 3, 0), kParamMapStepped},
        {"plain KParameter", std::make_unique<KParameter>(), kParamMapCall},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KParamLinearMap map = c.param->linearMap();
        if (c.kind != kAnyKind) {
            EXPECT_EQ(c.kind, map.kind);
        }
        // The check must accept the map in each row, including the kind that merely refers back to
        // from01.
        EXPECT_TRUE(KParamMapMatches(*c.param, map));
        // This kind has no formula to evaluate, so the sweep below would have nothing to compare.
        if (map.kind == kParamMapCall) continue;
        uint32_t differ = 0;
        for (uint32_t n = 0; n <= 100000; ++n) {
            const float x = float(n) / 100000.0f;
            // The neighbouring floats on both sides catch a step edge that is off by one rounding:
            // with two entries, 0.5 belongs to the second and the float just below it to the
            // first.
            const float near[] = {x, std::nextafter(x, 0.0f), std::nextafter(x, 1.0f)};
            for (float y : near) {
                if (y < 0.0f || y > 1.0f) continue;
                // The counter rises only on a mismatch, and reporting stops after three so that a
                // wrong map does not flood the log.
                if (!SameFloat(KParamMapApply(map, y), c.param->from01(y)) && ++differ <= 3)
                    ADD_FAILURE() << "x " << y << ": map " << KParamMapApply(map, y)
                                  << ", from01 " << c.param->from01(y);
            }
        }
    }
}

// A default that no normalised value reaches through the range (1 on a range
// of 3e38) is still exact: from01 gives it, the map cannot, and the check
// sends the parameter the long way.
TEST(Parameter, ExactDefaultWhereTheRangeMissesIt) {
    // On -30..20 the value 0 normalises to 30 / 50 = 0.6, which a binary float cannot hold
    // exactly, so the range formula lands beside 0. On -50..100 the third is inexact too, but the
    // rounding happens to end on 0.
    const struct {
        const char* what;
        float lower, upper, plain;
        bool mapHitsIt;
    } cases[] = {
        {"0 dB on -30..20", -30.0f, 20.0f, 0.0f, false},
        {"0 on -50..100", -50.0f, 100.0f, 0.0f, true},
        {"1 on 1e-30..3e38", 1e-30f, 3e38f, 1.0f, false},
        {"440 on 20..20000", 20.0f, 20000.0f, 440.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KParamFloat p("p", c.lower, c.upper, c.plain);
        // Feeding the stored default back must give the plain default exactly, in the rows where
        // the range formula misses it as well.
        EXPECT_TRUE(SameFloat(p.from01(p.defaultValue()), c.plain));
        const KParamLinearMap map = p.linearMap();
        EXPECT_EQ(SameFloat(KParamMapApply(map, p.defaultValue()), c.plain), c.mapHitsIt);
        // The check has to look at the default itself: a map that is right elsewhere but misses
        // the default must be refused, or the parameter would start slightly off its declared
        // value.
        EXPECT_EQ(KParamMapMatches(p, map), c.mapHitsIt);
        // A neighbour of the default is the range's own value, not the default.
        const float next = std::nextafter(p.defaultValue(), 2.0f);
        EXPECT_TRUE(SameFloat(p.from01(next), KParamMapApply(map, next)));
    }
}

// A map that computes something else than from01 is caught by the check.
TEST(Parameter, MapCheckRefusesAWrongMap) {
    KParamInt p("p", 0.0f, 10.0f, 5.0f);
    KParamLinearMap map = p.linearMap();
    // The range 0..10 has 10 as its last step, so this change shows only at the very top, and the
    // check must therefore try 1.0.
    map.lastStep = 11.0f;  // 1.0 past the last step
    EXPECT_FALSE(KParamMapMatches(p, map));
    // The map is fetched again so that the rate is the one wrong field; otherwise the earlier
    // change could be what makes the check fail.
    map = p.linearMap();
    map.rate = 2.0f;
    EXPECT_FALSE(KParamMapMatches(p, map));
}

}  // namespace
