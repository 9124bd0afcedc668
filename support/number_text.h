// Number to text and back, without the C library's formatted I/O or locale.
// No state, no allocation: any thread.
#pragma once

// Base 10 writes at most `count` characters plus the terminator, nines when
// the number does not fit; other bases write the unsigned digits whatever the
// count (up to 32 and the terminator). Returns `buffer`, or the fixed text
// "0", writing nothing, for a null buffer, a count above 33 or a base below 2.
// signMode: 0 none, 1 "+", 2 blank (base 10 only).
const char* KIntToString(char* buffer, int value, unsigned int count, unsigned int base,
                         unsigned int signMode);
// Exactly `count` characters where they fit, truncated, never exponent
// notation; the caller provides count + 1 bytes.
const char* KFloatToString(char* buffer, double value, int count, unsigned int signMode);
// Both readers stop at the first character that does not fit and never fail:
// no number gives 0. KStringToInt wraps around on overflow.
int KStringToInt(const char* text);
// Single-precision arithmetic throughout. Takes a const text (it is never
// modified), so literals and char buffers both pass.
float KStringToFloat(const char* text);
