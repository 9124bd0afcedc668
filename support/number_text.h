// Number to text and back, without the C library's formatted I/O or locale.
// No state, no allocation: any thread.
#pragma once

// Writes at most `count` characters plus the terminator into `buffer` and
// returns it; returns the fixed text "0", writing nothing, for a null buffer,
// a count above 33 or a base below 2. signMode: 0 none, 1 "+", 2 blank.
const char* KIntToString(char* buffer, int value, unsigned int count, unsigned int base,
                         unsigned int signMode);
// Exactly `count` characters where they fit; never exponent notation.
const char* KFloatToString(char* buffer, double value, int count, unsigned int signMode);
int KStringToInt(const char* text);
float KStringToFloat(char* text);
