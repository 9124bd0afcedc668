/*
 * Checks the small float helpers against exact expected values, with inputs chosen at rounding
 * ties, range limits, signed zeros and NaN. Three tables, one for each argument count, hold
 * function pointers, so one loop per table runs its rows and compares through SameFloat. Separate
 * tests cover what does not fit a table: the 32-bit conversion, the stored whole part, the curve,
 * and the averages over arrays. The last test takes its expected values from the standard library
 * instead and sweeps bit patterns across the float range.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "numeric.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// This is 2^23, from which neighbouring floats are 1 apart and no fraction can be held.
const float k2p23 = 8388608.0f;

struct UnaryCase {
    const char* name;
    float (*fn)(float);
    float x, expected;
};

// KFract can also store the whole part through a second argument; this wrapper gives it the
// one-argument signature that the table needs.
float Fract1(float x) { return KFract(x); }

// Halves round away from zero. At 2^23 + 1 adding 0.5 is a tie between two floats and goes to the
// even one, hence 2^23 + 2. The value 3e9 saturates at INT32_MAX, which as a float becomes
// 2147483648. For KSigmoid, 0.6875 equals 1.5 × 0.5 − 0.5 × 0.125.
const UnaryCase kUnaryCases[] = {
    {"KRound", KRound, 2.5f, 3.0f},
    {"KRound", KRound, -2.5f, -3.0f},
    {"KRound", KRound, -0.5f, -1.0f},
    {"KRound", KRound, 0.49999997f, 1.0f}, // the single-precision half-add rounds up
    {"KRound", KRound, k2p23 + 1.0f, k2p23 + 2.0f},
    {"KRound", KRound, -(k2p23 + 1.0f), -(k2p23 + 2.0f)},
    {"KRound", KRound, -0.0f, 0.0f},
    {"KRound", KRound, 0.4f, 0.0f},
    {"KTrunc", KTrunc, -1.7f, -1.0f},
    {"KTrunc", KTrunc, 1.7f, 1.0f},
    {"KFract", Fract1, -1.25f, -0.25f},
    {"KFract", Fract1, 2.75f, 0.75f},
    {"KSign", KSign, -3.0f, -1.0f},
    {"KSign", KSign, 3.0f, 1.0f},
    {"KSign", KSign, -0.0f, 0.0f},
    {"KSign", KSign, kNaN, 0.0f},
    {"KSqr", KSqr, -3.0f, 9.0f},
    {"KSigmoid", KSigmoid, 0.5f, 0.6875f},
    {"KSigmoid", KSigmoid, -0.5f, -0.6875f},
    {"KSigmoid", KSigmoid, 1.0f, 1.0f},
    {"KSigmoid", KSigmoid, -1.0f, -1.0f},
    {"KSigmoid", KSigmoid, 2.0f, 1.0f},
    {"KSigmoid", KSigmoid, -2.0f, -1.0f},
    // Outside the 32-bit range the conversion saturates instead of being undefined.
    {"KTrunc", KTrunc, kNaN, 0.0f},
    {"KTrunc", KTrunc, 3e9f, 2147483648.0f},
    {"KTrunc", KTrunc, -3e9f, -2147483648.0f},
    {"KTrunc", KTrunc, -kInf, -2147483648.0f},
    {"KRound", KRound, kNaN, 0.0f},
};

TEST(Numeric, UnaryTable) {
    for (const UnaryCase& c : kUnaryCases) {
        SCOPED_TRACE(::testing::Message() << c.name << "(" << c.x << ")");
        EXPECT_TRUE(SameFloat(c.fn(c.x), c.expected));
    }
}

TEST(Numeric, Trunc32Saturates) {
    // This is the largest float below 2^31, where floats are 128 apart, so it must convert
    // exactly. The next float up is 2^31 and already saturates.
    EXPECT_EQ(KTrunc32(2147483520.0f), 2147483520);
    EXPECT_EQ(KTrunc32(2147483648.0f), INT32_MAX);
    EXPECT_EQ(KTrunc32(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(KTrunc32(-2147483904.0f), INT32_MIN);
    EXPECT_EQ(KTrunc32(kInf), INT32_MAX);
    EXPECT_EQ(KTrunc32(kNaN), 0);
}

TEST(Numeric, FractStoresWholePart) {
    // The starting value differs from the first expected whole part, and the second differs from
    // the first, so a call that stored nothing would fail. Both parts keep the sign of the input:
    // -1.25 splits into -1 and -0.25.
    float whole = -1.0f;
    EXPECT_TRUE(SameFloat(KFract(2.75f, &whole), 0.75f));
    EXPECT_TRUE(SameFloat(whole, 2.0f));
    EXPECT_TRUE(SameFloat(KFract(-1.25f, &whole), -0.25f));
    EXPECT_TRUE(SameFloat(whole, -1.0f));
}

struct BinaryCase {
    const char* name;
    float (*fn)(float, float);
    float a, b, expected;
};

float Clamp2(float x, float limit) { return KClamp(x, limit); }

// KModulo takes the sign of the divisor: -1 over 3 floors to -1, and -1 + 3 leaves 2. KMax and
// KMin return their second argument when either one is NaN, so swapping the arguments changes the
// result.
const BinaryCase kBinaryCases[] = {
    {"KModulo", KModulo, -1.0f, 3.0f, 2.0f},
    {"KModulo", KModulo, 1.0f, -3.0f, -2.0f},
    {"KModulo", KModulo, 7.0f, 3.0f, 1.0f},
    {"KModulo", KModulo, 5.5f, 2.0f, 1.5f},
    {"KModulo", KModulo, 5.0f, 0.0f, kNaN},
    {"KClamp", Clamp2, 5.0f, 2.0f, 2.0f},
    {"KClamp", Clamp2, -5.0f, 2.0f, -2.0f},
    {"KClamp", Clamp2, 1.5f, 2.0f, 1.5f},
    {"KMax", KMax, kNaN, 1.0f, 1.0f},
    {"KMax", KMax, 1.0f, kNaN, kNaN},
    {"KMax", KMax, 1.0f, 2.0f, 2.0f},
    {"KMin", KMin, kNaN, 1.0f, 1.0f},
    {"KMin", KMin, 1.0f, kNaN, kNaN},
    {"KMin", KMin, 1.0f, 2.0f, 1.0f},
};

TEST(Numeric, BinaryTable) {
    for (const BinaryCase& c : kBinaryCases) {
        SCOPED_TRACE(::testing::Message() << c.name << "(" << c.a << ", " << c.b << ")");
        EXPECT_TRUE(SameFloat(c.fn(c.a, c.b), c.expected));
    }
}

struct TernaryCase {
    const char* name;
    float (*fn)(float, float, float);
    float x, lo, hi, expected;
};

float Clamp3(float x, float lo, float hi) { return KClamp(x, lo, hi); }

// KWrap excludes the upper bound, so 4 in 0..4 becomes 0; it accepts reversed bounds, and equal
// bounds give that bound. KClamp with bounds 1 and 0 gives 0 for the inputs below, between and
// above them. For -1109.99 the quotient floors to -177, and adding 177 turns leaves about 2.1338.
const TernaryCase kTernaryCases[] = {
    {"KWrap", KWrap, 5.0f, 0.0f, 4.0f, 1.0f},
    {"KWrap", KWrap, -1.0f, 0.0f, 4.0f, 3.0f},
    {"KWrap", KWrap, 4.0f, 0.0f, 4.0f, 0.0f},
    {"KWrap", KWrap, 5.0f, 4.0f, 0.0f, 1.0f},
    {"KWrap", KWrap, 3.0f, 2.0f, 2.0f, 2.0f},
    {"KWrap", KWrap, 370.0f, 0.0f, 360.0f, 10.0f},
    {"KWrap", KWrap, -0.25f, 0.0f, 1.0f, 0.75f},
    // r × q is not exact in single precision; the last step in double keeps it.
    {"KWrap", KWrap, -1109.99f, 0.0f, 6.2831855f, 2.13384008f},
    {"KClamp", Clamp3, 5.0f, 1.0f, 0.0f, 0.0f},
    {"KClamp", Clamp3, -5.0f, 1.0f, 0.0f, 0.0f},
    {"KClamp", Clamp3, 0.5f, 1.0f, 0.0f, 0.0f},
    {"KClamp", Clamp3, kNaN, 0.0f, 1.0f, 0.0f},
    {"KClamp", Clamp3, 0.5f, 0.0f, 1.0f, 0.5f},
    {"KClip", KClip, 2.0f, 0.0f, 1.0f, 1.0f},
    {"KClip", KClip, -2.0f, 0.0f, 1.0f, 0.0f},
    {"KClip", KClip, 0.3f, 0.0f, 1.0f, 0.29999998f}, // rounded, not exactly 0.3f
};

TEST(Numeric, TernaryTable) {
    for (const TernaryCase& c : kTernaryCases) {
        SCOPED_TRACE(::testing::Message() << c.name << "(" << c.x << ", " << c.lo << ", " << c.hi
                                          << ")");
        EXPECT_TRUE(SameFloat(c.fn(c.x, c.lo, c.hi), c.expected));
    }
}

TEST(Numeric, CurveBendsTheUnitInterval) {
    // At x = 0.5 the expected values follow 0.001 + 0.998 × k, for instance 0.2505 at k = 0.25, so
    // the extremes of k stop just short of 0 and 1. The tolerance of 5e-5 is fine enough to tell
    // 0.2505 from 0.25.
    const struct {
        float x, k, expected;
    } cases[] = {
        {0.5f, 0.0f, 0.001f}, {0.5f, 1.0f, 0.999f}, {0.5f, 0.25f, 0.2505f}, {0.5f, 0.75f, 0.7495f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(KCurve(c.x, c.k), c.expected, 5e-5) << c.x << ", " << c.k;
    EXPECT_TRUE(SameFloat(KCurve(0.3f, 0.5f), 0.3f));
    for (float k : {0.0f, 0.25f, 1.0f}) {
        EXPECT_TRUE(SameFloat(KCurve(0.0f, k), 0.0f)) << k;
        EXPECT_TRUE(SameFloat(KCurve(1.0f, k), 1.0f)) << k;
    }
}

TEST(Numeric, AverageAndRms) {
    const float ramp[] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float pair[] = {3.0f, 4.0f};
    EXPECT_TRUE(SameFloat(KAverage(4, ramp), 2.5f));
    // The root of (9 + 16) / 2 = 12.5 is about 3.5355.
    EXPECT_TRUE(SameFloat(KRms(2, pair), 3.5355339f));
    // A count of 0 must not read the pointer at all.
    EXPECT_TRUE(std::isnan(KAverage(0, nullptr)));
    EXPECT_TRUE(std::isnan(KRms(0, nullptr)));
}

} // namespace

// KFloor and KNextAfter stand in for libm's and must give its bits: signed
// zeros, the edges of the whole range, NaN and infinities, plus a sweep
// through every exponent.
TEST(Numeric, FloorAndNextAfterMatchLibm) {
    std::vector<float> xs = {0.0f,   -0.0f,  0.5f,          -0.5f,     1.0f,  -1.0f,
                             1.5f,   -1.5f,  k2p23 - 0.5f,  -k2p23 + 0.5f, k2p23, -k2p23,
                             kInf,   -kInf,  kNaN,          1e-45f,    -1e-45f,
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    // The step is just under 2^18, which puts at least 32 samples in each exponent's 2^23
    // patterns, and being odd it varies the low bits too. The bound lies one step below the top so
    // that b cannot wrap to 0 and loop forever.
    for (uint32_t b = 0; b < 0xFFFFFFFFu - 0x3FFFFu; b += 0x3FFFFu) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        xs.push_back(x);
    }
    const float towards[] = {0.0f, -0.0f, 2.0f, -1.0f, kInf, -kInf, kNaN};
    for (float x : xs) {
        EXPECT_TRUE(SameFloat(KFloor(x), std::floor(x))) << x;
        // The product in double usually falls between two floats, which tests KFloor on fractions
        // that single precision would lose.
        const double d = static_cast<double>(x) * 1.37;
        EXPECT_EQ(Bits(KFloor(d)), Bits(std::floor(d))) << d;
        for (float t : towards)
            EXPECT_TRUE(SameFloat(KNextAfter(x, t), std::nextafter(x, t))) << x << " toward " << t;
    }
}
