/*
 * Pins approximate math functions to exact result bits. Most tests list rows of function, input,
 * expected bits and a decimal reading, and pass them to one checker that tests the result against
 * both. The power functions take two arguments and so have row types and loops of their own. The
 * expected values are what the approximations yield, not the true mathematical values, so even a
 * change that makes a function more accurate fails here.
 */
#include "fast_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "float_bits.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kHalfPi = 1.5707963705062866f;  // bits 0x3FC90FDB
const float kPi = 3.1415927410125732f;      // bits 0x40490FDB

// The value as it is written down (rounded to as many significant digits as
// it shows): a second, decimal check on every row's bit pattern.
bool matchesShown(double value, const char* shown) {
    const double expected = std::strtod(shown, nullptr);
    // NaN never compares equal, so it needs its own answer before the final comparison.
    if (std::isnan(expected)) return std::isnan(value);
    int digits = 0;
    bool leading = true;
    // Stopping at 'e' keeps exponent digits out of the count: "-2.78e-8" has three significant
    // digits, not four.
    for (const char* p = shown; *p && *p != 'e'; ++p) {
        if (*p < '0' || *p > '9') continue;
        // Only zeros before the first nonzero digit are skipped. Later ones count, so "1.025" has
        // four digits.
        if (leading && *p == '0') continue;
        leading = false;
        ++digits;
    }
    char text[64];
    // "0" and "inf" give a count of zero, for which one digit is used; infinity survives the round
    // trip and compares equal.
    std::snprintf(text, sizeof text, "%.*g", digits ? digits : 1, value);
    return std::strtod(text, nullptr) == expected;
}

struct Row {
    const char* name;
    float (*fn)(float);
    float x;
    uint32_t bits;  // any NaN where this is a NaN pattern
    const char* shown;
};

// Runs each row and reports failures under the function name and input. Both checks use EXPECT, so
// one bad row does not hide those after it.
void checkRows(const Row* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << r.name << "(" << r.x << ")");
        const float got = r.fn(r.x);
        float expected;
        // Copying the bytes reads the pattern as a float without converting the number; it is
        // needed only to find out whether the row expects a NaN.
        std::memcpy(&expected, &r.bits, sizeof expected);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(Bits(got), r.bits) << std::hex << "got bits 0x" << Bits(got);
        EXPECT_TRUE(matchesShown(got, r.shown)) << r.shown << " vs " << got;
    }
}

// The lambda captures nothing, so it converts to the plain function pointer in Row, and #fn
// supplies the name shown on failure.
#define ROW(fn, x, bits, shown) {#fn, [](float v) { return fn(v); }, x, bits, shown}

// Rows after the documented examples are points where the bits change if a
// multiply and an add are fused, or a single-precision step is done in double
// precision (or the reverse).
TEST(FastMath, SineCosineAndArcs) {
    // Variants of one function are not interchangeable: at kHalfPi, KSinF stops two float steps
    // below 1 (0x3F7FFFFE against 0x3F800000), while KSinF2 reaches 1. Expected symmetry may be
    // missing too, as KAsinF gives 1.569 at 1 but -1.379 at -1.
    const Row rows[] = {
        ROW(KSinF, kHalfPi, 0x3F7FFFFEu, "0.99999988"),
        ROW(KSinF2, kHalfPi, 0x3F800000u, "1"),
        ROW(KSinF, 1.0f, 0x3F57984Cu, "0.84217"),
        ROW(KSinF, 0.0f, 0x00000000u, "0"),
        ROW(KCosF4, 0.0f, 0x3F800000u, "1"),
        ROW(KCosF4, kPi, 0xBF800000u, "-1"),
        ROW(KSinF4, 0.0f, 0x00000000u, "0"),
        ROW(KSinF4, kHalfPi, 0x3F800000u, "1"),
        ROW(KCosF4, 10.0f, 0xBF56FB5Au, "-0.83977"),
        ROW(KCosF4, -10.0f, 0xBF56FB5Au, "-0.83977"),
        ROW(KCosF, 0.0f, 0x3F800000u, "1"),
        ROW(KTanF, 1.0f, 0x3FC75822u, "1.5573771"),
        ROW(KAtanF, 1.0f, 0x3F48C8C9u, "0.78431374"),
        ROW(KAsinF, 0.0f, 0x3A944564u, "0.0011312184"),
        ROW(KAsinF, 0.5f, 0x3F072659u, "0.52792889"),
        ROW(KAsinF, 1.0f, 0x3FC8D836u, "1.5690982"),
        ROW(KAsinF, -1.0f, 0xBFB0818Au, "-1.3789532"),
        ROW(KAcosF, 0.0f, 0x3FC91687u, "1.571"),
        ROW(KAcosF, 1.0f, 0x3DE147AEu, "0.11"),
        ROW(KAcosF, -1.0f, 0x40420C4Au, "3.032"),
        ROW(KSinc, 0.0f, 0x3F800000u, "1"),
        ROW(KSinc, 0.5f, 0x3F22F983u, "0.63661975"),
        ROW(KSinc, 1.0f, 0xB2EF0965u, "-2.78e-8"),

        ROW(KSinF, -2.985f, 0xBE1E9C1Bu, "-0.15489237"),
        ROW(KSinF2, -2.985f, 0xBE1E9C19u, "-0.15489234"),
        ROW(KCosF4, 0.5f, 0x3F60D126u, "0.87819135"),
        ROW(KCosF, -1.4925f, 0x3DA03969u, "0.078234501"),
        ROW(KTanF, -1.4925f, 0xC14B31F1u, "-12.699693"),
        ROW(KAtanF, -0.995f, 0xBF4826C7u, "-0.7818417"),
        ROW(KAsinF, -0.5f, 0xBEF8F677u, "-0.48625538"),
        ROW(KSinc, 0.7f, 0x3EBC5B2Au, "0.36788303"),
    };
    checkRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(FastMath, Hyperbolic) {
    // Mathematical bounds do not hold for these results: KTanhF exceeds 1 at an input of 4, and
    // KCoshF2 starts at 1.025 instead of 1. Callers that need a bounded value must limit it
    // themselves.
    const Row rows[] = {
        ROW(KTanhF, 3.0f, 0x3F800000u, "1"),
        ROW(KTanhF, 4.0f, 0x3F80BFA0u, "1.0058479"),
        ROW(KTanhF, 1.0f, 0x3F471C72u, "0.7777778"),
        ROW(KCoshF, 0.0f, 0x3F800000u, "1"),
        ROW(KCoshF, 1.0f, 0x3FC583AAu, "1.5430806"),
        ROW(KCoshF2, 0.0f, 0x3F833333u, "1.025"),
        ROW(KSinhF, 1.0f, 0x3F960419u, "1.172"),

        ROW(KSinhF, -1.3f, 0xBFD8A36Au, "-1.692487"),
        ROW(KCoshF2, 1.7f, 0x403381F3u, "2.8048065"),
        ROW(KTanhF, -2.58f, 0xBF7FC821u, "-0.99914747"),
    };
    checkRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(FastMath, ExponentialAndLogarithms) {
    // KLog2F returns +0 for zero, negative and NaN inputs, whereas KExpF passes a NaN on. KLog2F
    // also lies 0.05 too high at 1 and 8, while KLogF and KLog10F give exactly 0 at 1.
    const Row rows[] = {
        ROW(KExpF, 0.0f, 0x3F7893F8u, "0.9710078"),
        ROW(KExpF, 1.0f, 0x40313E30u, "2.7694206"),
        ROW(KLog2F, 1.0f, 0x3D4CCCC0u, "0.049999952"),
        ROW(KLog2F, 8.0f, 0x40433333u, "3.05"),
        ROW(KLog2F, 0.0f, 0x00000000u, "0"),
        ROW(KLog2F, -3.0f, 0x00000000u, "0"),
        ROW(KLog2F, kNaN, 0x00000000u, "0"),
        ROW(KLog10F, 1.0f, 0x00000000u, "0"),
        ROW(KLog10F, 10.0f, 0x3F6ED4D1u, "0.9329348"),
        ROW(KLogF, 1.0f, 0x00000000u, "0"),
        ROW(KLogF, 2.0f, 0x3F317218u, "0.6931472"),

        // Truncated before the bias is added: trunc(p + bias) would differ.
        ROW(KExpF, -0.5f, 0x3F1C3EE0u, "0.6103344"),
        ROW(KLog10F, 0.1247f, 0xBF5CAF74u, "-0.8620522"),
        // Where the exponent word would leave 32 bits or turn negative, the
        // result saturates instead of wrapping into a negative number.
        ROW(KExpF, 1000.0f, 0x7F800000u, "inf"),
        ROW(KExpF, -1000.0f, 0x00000000u, "0"),
        ROW(KExpF, 3.0e9f, 0x7F800000u, "inf"),
        ROW(KExpF, -3.0e9f, 0x00000000u, "0"),
        ROW(KExpF, kNaN, 0x7FC00000u, "nan"),
    };
    checkRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(FastMath, BitPatternReciprocalsAndRoots) {
    // Negative inputs yield large finite numbers, not NaN. The pattern of -1 is 0xBF800000;
    // shifted right by one it becomes 0xDFC00000 as a signed number but 0x5FC00000 as an unsigned
    // one, which is why the two results have opposite signs. KSqrtF gives 0.001 at zero, so its
    // result cannot serve as a test for zero.
    const Row rows[] = {
        ROW(KInverseF, 1.0f, 0x3F6EEEEEu, "0.93333328"),
        ROW(KInverse2, 4.0f, 0x3E800000u, "0.25"),
        ROW(KInvSqrtF, 1.0f, 0x3F7759DFu, "0.96621507"),
        ROW(KInvSqrtF3, 1.0f, 0x3F775A86u, "0.96622503"),
        ROW(KInvSqrtF2, 1.0f, 0x3F7F911Fu, "0.99830812"),
        ROW(KSqrtF, 0.0f, 0x3A83126Fu, "0.001"),
        ROW(KSqrtF, 1.0f, 0x3F7FD39Fu, "0.99932283"),
        ROW(KSqrtF, 4.0f, 0x3FFFB2DBu, "1.9976457"),

        // A negative pattern: shifted as a signed number, and as an unsigned one.
        ROW(KInvSqrtF, -1.0f, 0x7F7759DFu, "3.2878595e38"),
        ROW(KInvSqrtF3, -1.0f, 0xFF775A86u, "-3.2878934e38"),
        ROW(KInvSqrtF2, 54.046f, 0x3E0B4A18u, "0.13602483"),
        ROW(KSqrtF, 1.099f, 0x3F864805u, "1.0490729"),
    };
    checkRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(FastMath, Powers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct DoubleRow {
        double a, b;
        uint64_t bits;
        const char* shown;
    };
    // The low 32 bits are zero in every expected pattern, so precision is lost even for a power of
    // one: 1.1 comes back as 0x3FF19999 followed by zeros, about 1.0999994.
    const DoubleRow rows[] = {
        {3.0, 1.0, 0x4008000000000000ull, "3"},
        {1.1, 1.0, 0x3FF1999900000000ull, "1.0999994277954102"},
        {2.0, 2.0, 0x4010ED8100000000ull, "4.2319374084472656"},
        // Out of the double range: +inf and +0.0, not a wrapped pattern.
        {2.0, 2000.0, 0x7FF0000000000000ull, "inf"},
        {2.0, -2000.0, 0x0000000000000000ull, "0"},
        {0.0, 1.0, 0x0000000000000000ull, "0"},
    };
    for (const DoubleRow& r : rows) {
        SCOPED_TRACE(testing::Message() << "KPowF2(" << r.a << ", " << r.b << ")");
        const double got = KPowF2(r.a, r.b);
        EXPECT_EQ(Bits(got), r.bits) << std::hexfloat << got;
        EXPECT_TRUE(matchesShown(got, r.shown)) << got;
    }
    // A NaN in either argument must come through; its exact bits are left open, so these cases
    // stay out of the table.
    EXPECT_TRUE(std::isnan(KPowF2(nan, 1.0)));
    EXPECT_TRUE(std::isnan(KPowF2(2.0, nan)));

    struct IntRow {
        float x;
        unsigned long n;
        uint32_t bits;
    };
    // An exponent of 0 gives 1 even for a NaN base. The row with 1ul << 32 shows the full width is
    // used: cut to 32 bits, the exponent would be 0 and the result 1 instead of an underflow to 0.
    // Multiplying once per unit of the exponent would take about 10^12 steps for the row before
    // it.
    const IntRow intRows[] = {
        {2.0f, 10, 0x44800000u},    // 1024
        {-2.0f, 3, 0xC1000000u},    // -8
        {kNaN, 0, 0x3F800000u},     // 1
        {0.0f, 0, 0x3F800000u},     // 1
        {1.5f, 3, 0x40580000u},     // 3.375
        {2.0f, 127, 0x7F000000u},   // 2^127
        {2.0f, 128, 0x7F800000u},   // overflows to inf
        {-1.0f, (1ul << 40) + 1, 0xBF800000u},  // the exponent is 64 bits wide
        {0.5f, 1ul << 32, 0x00000000u},
    };
    for (const IntRow& r : intRows) {
        SCOPED_TRACE(testing::Message() << "KPowF(" << r.x << ", " << r.n << ")");
        EXPECT_EQ(Bits(KPowF(r.x, r.n)), r.bits);
    }
}

}  // namespace
