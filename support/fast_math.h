// Cheap single-precision stand-ins for transcendental functions, for per-sample
// code. Each is one fixed formula whose exact output, errors included, is its
// behaviour; none reduces its argument or clamps its result unless noted, so
// outside the range of use the same formula is simply evaluated. No state, no
// allocation: any thread. The measured errors are in docs/fast-math.md.
#pragma once

#include <cstdint>

// Sine and cosine.
float KSinF(float x);   // [-pi, pi], parabola with a refining stage
float KSinF2(float x);  // [-pi, pi], the same in another evaluation order
float KCosF4(float x);  // any x: reduces by the period itself
float KSinF4(float x);  // any x: KCosF4(x - pi/2)
float KCosF(float x);   // about [-pi/2, pi/2], rational
float KTanF(float x);   // |x| < pi/2; the denominator vanishes near +-1.5712
float KAtanF(float x);  // [-1, 1]
float KAsinF(float x);  // [-1, 1], through KSqrtF
float KAcosF(float x);  // [-1, 1]
float KSinc(float x);   // sin(pi x) / (pi x), 1 at 0

// Hyperbolic functions.
float KSinhF(float x);
float KCoshF(float x);   // exact definition through expf
float KCoshF2(float x);  // even polynomial, 1.025 at 0
float KTanhF(float x);   // 1 at x = 3, above 1 beyond

// Exponential, logarithms, powers.
// About -87..88 gives a normal float; beyond, +0.0 or +inf; NaN stays NaN.
float KExpF(float x);
// base^exponent for a positive base. A result beyond the double range becomes
// +0.0 or +inf; a NaN argument gives NaN.
double KPowF2(double base, double exponent);
float KPowF(float x, unsigned long n);  // exact integer power; n = 0 gives 1
float KLog2F(float x);                  // 0 unless x > 0; n + 0.05 at 2^n
float KLog10F(float x);                 // accurate only near 1
float KLogF(const float& x);            // natural logarithm through log2

// Reciprocals and roots from the bit pattern, for positive x.
float KInverseF(float x);
float KInverse2(float x);   // exact for powers of two
float KInvSqrtF(float x);   // signed shift of the pattern
float KInvSqrtF3(float x);  // unsigned shift of the pattern
float KInvSqrtF2(float x);  // KInvSqrtF3 and one Newton step
float KSqrtF(float x);      // 0.001 at 0
