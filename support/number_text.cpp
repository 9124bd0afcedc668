#include "number_text.h"

#include <cstdint>

namespace {

// Returned instead of the buffer when a call is refused; never written to.
const char kRefused[] = "0";

// The single-precision 0.1, applied in double arithmetic: each step lifts the
// value by about 1.5e-8 relative to a true division, which the digits show.
constexpr double kTenthF = static_cast<double>(0.1f);

char DigitChar(uint32_t d) {
    return static_cast<char>(d < 10 ? '0' + d : 55 + d);
}

char* WriteSign(char* out, bool negative, unsigned int signMode) {
    if (negative)
        *out++ = '-';
    else if (signMode == 1)
        *out++ = '+';
    else if (signMode == 2)
        *out++ = ' ';
    return out;
}

// Integer part of a normalised value, 0 to 9; 0 for NaN, whose conversion
// to int would be undefined.
int LeadingDigit(double x) {
    return (x >= 1.0 && x < 10.0) ? static_cast<int>(x) : 0;
}

} // namespace

const char* KIntToString(char* buffer, int value, unsigned int count, unsigned int base,
                         unsigned int signMode) {
    if (buffer == nullptr || count > 33 || base < 2)
        return kRefused;

    char digits[32];
    unsigned int digitCount = 0;
    char* out = buffer;

    if (base == 10) {
        const bool negative = value < 0;
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (negative)
            magnitude = 0u - magnitude;
        // With no room at all a sign character would overrun the caller's
        // count + 1 bytes, so a zero count always gives the empty text.
        if (count == 0) {
            *out = '\0';
            return buffer;
        }
        out = WriteSign(out, negative, signMode);
        const unsigned int allowance = count - static_cast<unsigned int>(out - buffer);
        do {
            digits[digitCount++] = DigitChar(magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0);
        if (allowance == 0) {
            // Only the sign fits.
        } else if (digitCount > allowance) {
            for (unsigned int i = 0; i < allowance; ++i)
                *out++ = '9';
        } else {
            while (digitCount > 0)
                *out++ = digits[--digitCount];
        }
    } else {
        uint32_t magnitude = static_cast<uint32_t>(value);
        do {
            digits[digitCount++] = DigitChar(magnitude % base);
            magnitude /= base;
        } while (magnitude != 0);
        while (digitCount > 0)
            *out++ = digits[--digitCount];
    }
    *out = '\0';
    return buffer;
}

const char* KFloatToString(char* buffer, double value, int count, unsigned int signMode) {
    if (buffer == nullptr)
        return kRefused;
    char* out = buffer;
    // A sign character with no room for it would overrun the caller's
    // count + 1 bytes; without a sign such a count gives the empty text anyway.
    if (count <= 0) {
        *out = '\0';
        return buffer;
    }

    double x = value;
    const bool negative = x < 0.0;
    if (negative)
        x = -x;
    out = WriteSign(out, negative, signMode);
    const int s = static_cast<int>(out - buffer);

    int e = 0;
    if (x != 0.0) {
        while (x < 1.0) {
            x *= 10.0;
            --e;
        }
        while ((e < count && x >= 10.0) || e < 0) {
            x *= kTenthF;
            ++e;
        }
    }

    if (e + 1 + s > count) {
        for (int i = 0; i < count - s; ++i)
            *out++ = '9';
        *out = '\0';
        return buffer;
    }

    for (int i = 0; i <= e; ++i) {
        const int d = LeadingDigit(x);
        *out++ = static_cast<char>('0' + d);
        x = (x - d) * 10.0;
    }
    const int used = s + e + 1;
    if (used + 2 <= count) {
        *out++ = '.';
        for (int i = 0; i < count - used - 1; ++i) {
            const int d = LeadingDigit(x);
            *out++ = static_cast<char>('0' + d);
            x = (x - d) * 10.0;
        }
    }
    *out = '\0';
    return buffer;
}

int KStringToInt(const char* text) {
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // Unsigned so that overflow wraps around instead of being undefined.
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative)
        v = 0u - v;
    return static_cast<int>(v);
}

float KStringToFloat(const char* text) {
    if (text == nullptr)
        return 0.0f;
    const char* p = text;
    float sign = 1.0f;
    if (*p == '-') {
        sign = -1.0f;
        ++p;
    }
    float v = 0.0f;
    while (*p >= '0' && *p <= '9') {
        v = v * 10.0f + static_cast<float>(*p - '0');
        ++p;
    }
    int64_t fractionDigits = 0;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            v = v * 10.0f + static_cast<float>(*p - '0');
            ++fractionDigits;
            ++p;
        }
    }
    int32_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negativeExponent = false;
        if (*p == '-') {
            negativeExponent = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        uint32_t ev = 0;
        while (*p >= '0' && *p <= '9') {
            ev = ev * 10u + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        if (negativeExponent)
            ev = 0u - ev;
        exponent = static_cast<int32_t>(ev);
    }
    // Zero and infinity are fixed points of both factors, so stopping there
    // keeps the result and bounds the work for absurd exponents.
    int64_t power = static_cast<int64_t>(exponent) - fractionDigits;
    for (; power > 0 && v != 0.0f && v <= 3.4028235e38f; --power)
        v *= 10.0f;
    for (; power < 0 && v != 0.0f && v <= 3.4028235e38f; ++power)
        v *= 0.1f;
    return v * sign;
}
