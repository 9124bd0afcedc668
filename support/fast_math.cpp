// Built with floating-point contraction off: a fused multiply-add would round
// once where these formulas round twice and change their bits.
#include "fast_math.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "numeric.h"

namespace {

uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

uint32_t upperWord(double x) {
    // Copying the bytes is the defined way to read a value's bits; a pointer cast would break the
    // aliasing rules.
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return uint32_t(b >> 32);
}

double fromUpperWord(uint32_t upper) {
    // The low word is zero, so results built here carry only the top 20 fraction bits.
    const uint64_t b = uint64_t(upper) << 32;
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The upper word 1.0 starts from, a little below 1023 << 20.
constexpr int32_t kExpBias = 1072632447;
// Upper words from +0.0 up to +inf; the formulas' integer step stays defined
// and does not wrap into negative numbers.
constexpr double kLowestUpper = 0.0;
constexpr double kHighestUpper = 2146435072.0;  // 0x7FF00000

// trunc32 of v, saturated to the upper words of +0.0 .. +inf. v is not NaN.
uint32_t upperFromDouble(double v) {
    // Limiting comes before the cast, because converting a double outside the int32_t range is
    // undefined.
    if (v < kLowestUpper) v = kLowestUpper;
    if (v > kHighestUpper) v = kHighestUpper;
    return uint32_t(int32_t(v));
}

// Leaves 0, 1 and -1 where they are and pulls the values between towards the sine. For x = pi/6
// the parabola in KSinF gives 0.556, and this brings it to 0.500.
float parabolicRefine(float y) { return y + ((std::fabs(y) * y - y) * 0.225f); }

}  // namespace

// The parabola meets the sine at 0, at plus and minus pi/2 and at plus and minus pi. There is no
// range reduction, so x has to lie within -pi to pi.
float KSinF(float x) {
    const float y = x * (1.2732395f - std::fabs(x) * 0.40528473f);
    return parabolicRefine(y);
}

float KSinF2(float x) {
    const float y = std::fabs(x) * (-0.4052847f * x) + x * 1.2732395f;
    return parabolicRefine(y);
}

float KCosF4(float x) {
    const float t = x * 0.15915494f;
    // Takes whole turns off, leaving y between -0.5 and 0.5, so x need not be reduced first. For x
    // = 0, y is -0.25 and z is 1; for x = pi, y is 0.25 and z is -1.
    const float f = KFloor(t + 0.25f);
    const double y = float(double(t) - (double(f) + 0.25));
    const double z = float(y * ((std::fabs(y) - 0.5) * 16.0));
    return float(z + (0.225 * z) * (std::fabs(z) - 1.0));
}

float KSinF4(float x) { return KCosF4(x - 1.5707964f); }

float KCosF(float x) {
    const float s = x * x;
    return ((313.0f * s - 6900.0f) * s + 15120.0f) / (s * (13.0f * s + 660.0f) + 15120.0f);
}

float KTanF(float x) {
    const float s = x * x;
    // The denominator reaches zero near x = 1.5712, close to the true pole at pi/2, so x should
    // stay inside that.
    return (x * (105.0f - 10.0f * s)) / (105.0f - s * (45.0f - s));
}

float KAtanF(float x) {
    const float s = x * x;
    return (x * (55.0f * s + 105.0f)) / (s * (9.0f * s + 90.0f) + 105.0f);
}

float KAsinF(float x) {
    const double r = KSqrtF(1.0f - x);
    const double d = x;
    const double p = d * ((0.074261 - (0.395 * d + 0.0187293) * d) * d + 0.2121144);
    return float(1.5707963705062866 - (1.5707288 - p) * r);
}

float KAcosF(float x) {
    const double s = x * x;
    const double d = x;
    return float(1.571 + d * (s * (-0.55 * s + 0.097) - 1.008));
}

float KSinc(float x) {
    // Zero would divide 0 by 0 below; the limit there is 1.
    if (x == 0.0f) return 1.0f;
    const double a = x * 3.1415927f;
    return float(std::sin(a) / a);
}

float KSinhF(float x) {
    const double s = x * x;
    return float((1.004 + s * (0.012 * s + 0.156)) * double(x));
}

float KCoshF(float x) {
    const float e = std::exp(std::fabs(x));
    return (e + 1.0f / e) * 0.5f;
}

float KCoshF2(float x) {
    const double s = x * x;
    return float(s * (0.065 * s + 0.428) + 1.025);
}

float KTanhF(float x) {
    const float s = x * x;
    // Reaches exactly 1 at x = 3 (108 / 108) and keeps growing beyond it, so callers that need a
    // bounded result must limit x.
    return (x * (s + 27.0f)) / (27.0f + 9.0f * s);
}

float KExpF(float x) {
    // 2^20 / ln 2, so that x moves the exponent field of the upper word.
    const double product = double(x) * 1512775.0;
    if (product != product) return std::numeric_limits<float>::quiet_NaN();
    // Truncate first, then add: trunc32(p) + bias, not trunc(p + bias). Where
    // the 32-bit sum would wrap or go negative, saturate to +inf or +0.0.
    const double limited = product < -4294967296.0 ? -4294967296.0
                           : product > 4294967296.0 ? 4294967296.0
                                                    : product;
    return float(fromUpperWord(upperFromDouble(double(int64_t(limited) + kExpBias))));
}

double KPowF2(double base, double exponent) {
    const int32_t h = int32_t(upperWord(base));
    // Subtracts as unsigned, since a negative base would overflow the signed difference. The
    // offset acts as a scaled logarithm, which the exponent multiplies: base 4 with exponent 0.5
    // gives about 1.97.
    const int32_t offset = int32_t(uint32_t(h) - uint32_t(kExpBias));
    const double v = exponent * double(offset) + double(kExpBias);
    // A NaN base still has an ordinary integer as its upper word, so v does not reveal it and base
    // is tested too.
    if (v != v || base != base) return std::numeric_limits<double>::quiet_NaN();
    return fromUpperWord(upperFromDouble(v));
}

float KPowF(float x, unsigned long n) {
    float result = 1.0f;
    while (n != 0) {
        // Multiplies in the squares that match the set bits of n: for n = 5 these are x and x^4.
        // With n = 0 the result stays 1.
        if (n & 1) result = result * x;
        n >>= 1;
        x = x * x;
    }
    return result;
}

float KLog2F(float x) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(x > 0.0f)) return 0.0f;
    const uint32_t b = bitsOf(x);
    // Subtracts 128 instead of 127 because m, between 1 and 2, brings an extra 1. For x = 8, e is
    // 2 and m is 1, which gives 3.05.
    const float e = float(int32_t((b >> 23) & 255) - 128);
    const float m = floatOf((b & 0x807FFFFFu) + 0x3F800000u);
    return (m + 0.05f) + e;
}

float KLog10F(float x) {
    const float y = (x - 1.0f) / (x + 1.0f);
    const float s = y * y;
    // The first three terms of the series for ln x in y, scaled by 1 / ln 10. It is best near x =
    // 1; x = 2 gives about 0.30097.
    return ((((0.33333334f * s) + 1.0f) + (s * s) * 0.2f) * (y + y)) * 0.43429452f;
}

float KLogF(const float& x) { return float(std::log2(double(x)) * 0.6931471824645996); }

float KInverseF(float x) { return floatOf(0x7EEEEEEEu - bitsOf(x)); }

// Subtracting the bits negates the exponent: exact for powers of two (4 gives 0.25), too high
// between them (1.5 gives 0.75). The smaller constant in KInverseF lowers the whole curve, giving
// 0.933 for 1 and 0.683 for 1.5.
float KInverse2(float x) { return floatOf(0x7F000000u - bitsOf(x)); }

float KInvSqrtF(float x) {
    const int32_t half = int32_t(bitsOf(x)) >> 1;
    return floatOf(0x5F3759DFu - uint32_t(half));
}

float KInvSqrtF3(float x) { return floatOf(0x5F375A86u - (bitsOf(x) >> 1)); }

float KInvSqrtF2(float x) {
    const float y = KInvSqrtF3(x);
    // One Newton step, which sharpens the estimate taken from the bits.
    return (1.5f - ((0.5f * x) * y) * y) * y;
}

float KSqrtF(float x) {
    // Estimates the inverse root; multiplied by x it becomes the root, refined by one Newton step.
    // That step lands at or below the true root, which the added 0.001 offsets: 1 gives about
    // 0.999, and 0 gives 0.001.
    const float y = floatOf((0xBE6EC85Fu - bitsOf(x)) >> 1);
    return 0.001f + (1.5f - (0.5f * x) * (y * y)) * (y * x);
}
