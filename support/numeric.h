// Per-sample numeric helpers on single-precision values. No state, no
// allocation, no lock: any thread, the audio thread included.
// Every step is single precision unless a comment says double; the build
// turns off multiply-add contraction so each operation rounds on its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Toward zero, saturating: values beyond the 32-bit range give its nearest
// end and NaN gives 0, where a plain conversion would be undefined.
inline int32_t KTrunc32(float x) {
    if (x >= 2147483648.0f)
        return INT32_MAX;
    if (x >= -2147483648.0f)
        return static_cast<int32_t>(x);
    return x < 0.0f ? INT32_MIN : 0;
}

// Exactly std::floor, signed zeros, NaN and infinities included, but inline:
// a plug-in that calls no libm floor imports one function fewer.
inline float KFloor(float x) {
    // From 2^23 on every float is whole.
    if (!(std::fabs(x) < 8388608.0f))
        return x;
    float t = static_cast<float>(static_cast<int32_t>(x));
    if (t > x)
        t -= 1.0f;
    return t == 0.0f ? std::copysign(0.0f, x) : t;
}

inline double KFloor(double x) {
    if (!(std::fabs(x) < 4503599627370496.0))
        return x;
    double t = static_cast<double>(static_cast<int64_t>(x));
    if (t > x)
        t -= 1.0;
    return t == 0.0 ? std::copysign(0.0, x) : t;
}

// Exactly std::nextafter for floats (errno aside), inline for the same reason.
inline float KNextAfter(float x, float toward) {
    if (x != x || toward != toward)
        return x + toward;
    if (x == toward)
        return toward;
    if (x == 0.0f)
        return std::copysign(1.4012985e-45f, toward);
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    // Away from zero when moving the way of x's sign, else toward it.
    bits = (toward > x) == (x > 0.0f) ? bits + 1u : bits - 1u;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

// The index of the lowest set bit of x, which must not be 0; as a size_t,
// since the compiler widens the builtin's int with one more instruction.
inline size_t KLowestBit(uint64_t x) {
#if defined(__x86_64__)
    uint64_t i;
    __asm__("bsfq %1, %0" : "=r"(i) : "rm"(x) : "cc");
    return static_cast<size_t>(i);
#else
    return static_cast<size_t>(__builtin_ctzll(x));
#endif
}

// Equal bits: a NaN is the same as itself, -0 differs from 0.
inline bool KSameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A NaN in a gives b, a NaN in b gives NaN.
inline float KMin(float a, float b) { return a < b ? a : b; }
inline float KMax(float a, float b) { return a > b ? a : b; }

// Into [0, 1]; x must not be NaN. Two instructions on x86-64, where the
// compiler would otherwise clear the vector register's upper lanes first.
inline float KClampUnit(float x) {
#if defined(__x86_64__) && defined(__SSE__)
    static constexpr float kZero = 0.0f, kOne = 1.0f;
    __asm__("maxss %1, %0\n\tminss %2, %0" : "+x"(x) : "m"(kZero), "m"(kOne));
    return x;
#else
    return KMin(KMax(x, 0.0f), 1.0f);
#endif
}

// Limits x to [-limit, limit].
inline float KClamp(float x, float limit) {
    const float t = x > -limit ? x : -limit;
    return t < limit ? t : limit;
}

// With lo > hi the result is hi; a NaN x gives lo.
inline float KClamp(float x, float lo, float hi) {
    const float t = x > lo ? x : lo;
    return t < hi ? t : hi;
}

// Branch-free clamp to [lo, hi], exact only up to rounding inside the range.
inline float KClip(float x, float lo, float hi) {
    return 0.5f * (((lo + hi) + std::fabs(x - lo)) - std::fabs(x - hi));
}

// -0 and NaN give +0.
inline float KSign(float x) {
    if (x < 0.0f)
        return -1.0f;
    if (x > 0.0f)
        return 1.0f;
    return 0.0f;
}

inline float KSqr(float x) { return x * x; }

inline float KTrunc(float x) { return static_cast<float>(KTrunc32(x)); }

// Half away from zero. The half is added in single precision, so that sum's
// own rounding decides: 0.49999997 gives 1, 2^23 + 1 gives 2^23 + 2.
inline float KRound(float x) {
    return static_cast<float>(KTrunc32(x < 0.0f ? x - 0.5f : x + 0.5f));
}

// Keeps the sign of x.
inline float KFract(float x) { return x - static_cast<float>(KTrunc32(x)); }

inline float KFract(float x, float* whole) {
    *whole = static_cast<float>(KTrunc32(x));
    return x - *whole;
}

// Floored modulo: the result takes the sign of b; b = 0 gives NaN.
inline float KModulo(float a, float b) { return a - KFloor(a / b) * b; }

// x wrapped into [lo, hi); bounds in either order; an empty range gives hi.
inline float KWrap(float x, float lo, float hi) {
    if (lo > hi) {
        const float t = lo;
        lo = hi;
        hi = t;
    }
    const float r = hi - lo;
    if (r == 0.0f)
        return hi;
    const float d = x - lo;
    const float q = KFloor(d / r);
    // r × q is not exact in single precision; widened, the step rounds once.
    return static_cast<float>(static_cast<double>(lo) +
                              (static_cast<double>(d) -
                               static_cast<double>(r) * static_cast<double>(q)));
}

// Bends [0, 1] onto itself: k = 0.5 is the identity, smaller k bends toward 0,
// larger toward 1. m stays in [0.001, 0.999] for k in [0, 1], keeping the
// denominator finite.
inline float KCurve(float x, float k) {
    const float m = static_cast<float>(0.998 * static_cast<double>(k) + 0.001);
    const float s = 1.0f - 1.0f / m;
    return x / ((x - 1.0f) * s + x);
}

// Cubic soft saturator, reaching ±1 with zero slope at x = ±1.
inline float KSigmoid(float x) {
    if (std::fabs(x) < 1.0f)
        return x * (1.5f - (0.5f * x) * x);
    return x < 0.0f ? -1.0f : 1.0f;
}

// Sums in ascending order; a count of 0 reads nothing and gives NaN.
inline float KAverage(unsigned int count, const float* samples) {
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        sum += samples[i];
    return sum / static_cast<float>(count);
}

inline float KRms(unsigned int count, const float* samples) {
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<float>(count));
}
