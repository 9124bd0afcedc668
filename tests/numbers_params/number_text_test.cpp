/*
 * Checks the conversions between numbers and text in both directions, mostly from tables of inputs
 * and exact results. The writing tests format into a GuardedBuffer, then check that the returned
 * pointer is that buffer, that the text matches and that the bytes past the permitted length still
 * hold the fill. The reading tests pass text, including null and malformed text, and compare the
 * number, with SameFloat for floats. Refused calls and null buffers are checked apart from the
 * tables, because they return a "0" that does not lie in the caller's buffer.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "number_text.h"

namespace {

// The fill occurs in none of the expected strings and is not zero, so a stray digit or terminator
// shows up as a change.
constexpr char kFill = '#';

// Caller-sized buffer with a guard area: anything beyond count + 1 bytes
// must stay untouched.
struct GuardedBuffer {
    // The longest text here is 32 binary digits plus a terminator, 33 bytes, which leaves 63 bytes
    // of guard.
    char bytes[96];
    GuardedBuffer() { std::memset(bytes, kFill, sizeof bytes); }
    bool untouchedFrom(size_t first) const {
        for (size_t i = first; i < sizeof bytes; ++i)
            if (bytes[i] != kFill)
                return false;
        return true;
    }
};

// In base 10, count limits the characters including the sign; in the other bases the table shows
// it has no effect. Sign mode 1 puts "+" before a non-negative number, 2 a space, and 0 or 3
// nothing.
struct IntCase {
    int value;
    unsigned count, base, signMode;
    const char* expected;
};

// A number too long for count becomes the nearest one that fits: 1000 in 3 characters is "999",
// and -2147483648 in 10 is a sign and nine nines. The lowest int is spelled as a subtraction
// because 2147483648 does not fit an int. Outside base 10, negative values appear as their 32-bit
// pattern.
const IntCase kIntCases[] = {
    {0, 10, 10, 0, "0"},
    {-5, 10, 10, 0, "-5"},
    {2147483647, 10, 10, 0, "2147483647"},
    {-2147483647 - 1, 10, 10, 0, "-999999999"},
    {-2147483647 - 1, 11, 10, 0, "-2147483648"},
    {1000, 3, 10, 0, "999"},
    {999, 3, 10, 0, "999"},
    {-123, 3, 10, 0, "-99"},
    {5, 10, 10, 1, "+5"},
    {5, 10, 10, 2, " 5"},
    {5, 10, 10, 3, "5"},
    {0, 10, 10, 1, "+0"},
    {-5, 10, 10, 1, "-5"},
    {12, 1, 10, 1, "+"},
    {7, 0, 10, 0, ""},
    {7, 0, 10, 1, ""}, // no room for the sign either: never writes past count
    {5, 33, 10, 0, "5"},
    {255, 1, 16, 0, "FF"},
    {255, 33, 16, 1, "FF"}, // no sign outside base 10
    {-1, 2, 16, 0, "FFFFFFFF"},
    {10, 0, 2, 0, "1010"},
    {-1, 1, 2, 0, "11111111111111111111111111111111"},
    {0, 5, 16, 0, "0"},
    {35, 5, 36, 0, "Z"},
    {36, 5, 37, 0, "["}, // past "Z" in character-code order
};

TEST(IntToString, Table) {
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(::testing::Message() << c.value << " count " << c.count << " base " << c.base
                                          << " sign " << c.signMode);
        GuardedBuffer b;
        const char* r = KIntToString(b.bytes, c.value, c.count, c.base, c.signMode);
        EXPECT_EQ(r, b.bytes);
        EXPECT_STREQ(r, c.expected);
        // Outside base 10 the bound is fixed at 32 binary digits plus the terminator, whatever
        // count says.
        const size_t limit = c.base == 10 ? c.count + 1 : 33;
        EXPECT_TRUE(b.untouchedFrom(limit));
    }
}

// Refused calls return the library's own "0" and leave the buffer as it was;
// a base of 0 or 1 would otherwise divide by zero or never end.
TEST(IntToString, RefusedCallsWriteNothing) {
    // A count of 34 is refused in base 10 and base 16 alike, while 33 is accepted in the table
    // above.
    const struct {
        unsigned count, base;
    } refused[] = {{34, 10}, {34, 16}, {1000, 10}, {10, 0}, {10, 1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " base " << c.base);
        GuardedBuffer b;
        const char* r = KIntToString(b.bytes, 42, c.count, c.base, 0);
        EXPECT_NE(r, b.bytes);
        EXPECT_STREQ(r, "0");
        EXPECT_TRUE(b.untouchedFrom(0));
    }
    EXPECT_STREQ(KIntToString(nullptr, 42, 10, 10, 0), "0");
}

struct FloatCase {
    double value;
    int count;
    unsigned signMode;
    const char* expected;
};

const double kInf = std::numeric_limits<double>::infinity();

// Digits are cut, not rounded, so 2/3 gives "0.666", and count covers sign and point. A point with
// no room for a digit behind it is dropped: 1234.5 in 5 characters is "1234". Values too large
// become nines, and NaN prints as zero.
const FloatCase kFloatCases[] = {
    {12.5, 5, 0, "12.50"},
    {0.5, 5, 0, "0.500"},
    {0.0, 5, 0, "0.000"},
    {440.0, 5, 0, "440.0"},
    {20000.0, 5, 0, "20000"},
    {99999.0, 5, 0, "99999"},
    {100000.0, 5, 0, "99999"},
    {-0.5, 5, 0, "-0.50"},
    {-123.0, 5, 0, "-123"},
    {1234.5, 5, 0, "1234"},
    {0.001234, 5, 0, "0.001"},
    {2.0 / 3.0, 5, 0, "0.666"},
    {0.99999999, 5, 0, "1.000"},
    {5.0, 1, 0, "5"},
    {5.0, 2, 0, "5"},
    {5.0, 3, 0, "5.0"},
    {7.0, 4, 0, "7.00"},
    {3.14159, 5, 1, "+3.14"},
    {3.14159, 5, 2, " 3.14"},
    {3.14159, 5, 7, "3.141"},
    {5.0, 1, 1, "+"},
    {-0.0, 5, 0, "0.000"},
    {-0.0, 5, 1, "+0.00"},
    {std::nan(""), 5, 0, "0.000"},
    {kInf, 5, 0, "99999"},
    {-kInf, 5, 0, "-9999"},
    {1e-300, 5, 0, "0.000"},
    {1000000000.0, 12, 0, "1000000134.1"},
    {5.0, 0, 0, ""},
    {-5.0, 0, 0, ""}, // no room for the sign: never writes past count
    {-5.0, -3, 0, ""},
};

TEST(FloatToString, Table) {
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(::testing::Message() << c.value << " count " << c.count << " sign "
                                          << c.signMode);
        GuardedBuffer b;
        const char* r = KFloatToString(b.bytes, c.value, c.count, c.signMode);
        EXPECT_EQ(r, b.bytes);
        EXPECT_STREQ(r, c.expected);
        // With a count of zero or less, just the terminator may be written, so checking starts at
        // byte 1.
        EXPECT_TRUE(b.untouchedFrom(c.count > 0 ? c.count + 1 : 1));
    }
    EXPECT_STREQ(KFloatToString(nullptr, 1.0, 5, 0), "0");
}

struct IntReadCase {
    const char* text;
    int expected;
};

// Blanks and tabs may lead but a newline may not, and a sign must touch its digits. Overflow wraps
// modulo 2^32: 4294967297 is 2^32 + 1 and reads as 1.
const IntReadCase kIntReadCases[] = {
    {"  \t-42x", -42}, {"+7", 7},  {"007", 7}, {"12abc", 12}, {"1 2", 1},
    {"-", 0},          {"+", 0},   {"- 5", 0}, {"+-3", 0},    {"abc", 0},
    {"", 0},           {"\n5", 0}, {"2147483647", 2147483647},
    {"2147483648", -2147483647 - 1}, {"-2147483648", -2147483647 - 1},
    {"4294967297", 1}, {nullptr, 0},
};

TEST(StringToInt, Table) {
    for (const IntReadCase& c : kIntReadCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(KStringToInt(c.text), c.expected);
    }
}

struct FloatReadCase {
    const char* text;
    float expected;
};

// Unlike the integer reader, this one accepts no leading blank or plus sign. An exponent without
// digits is ignored, so "1e-" reads as 1, and a lone minus gives negative zero.
const FloatReadCase kFloatReadCases[] = {
    {"12.5", 12.5f},   {"-12.5", -12.5f}, {".5", 0.5f},     {"5.", 5.0f},
    {"5.e2", 500.0f},  {"1E+3", 1000.0f}, {"2.5e-1", 0.25f}, {"100e-2", 1.0f},
    {"1e", 1.0f},      {"1e-", 1.0f},     {"1.2.3", 1.2f},  {"12abc", 12.0f},
    {"+5", 0.0f},      {" 5", 0.0f},      {"e5", 0.0f},     {"", 0.0f},
    {"-", -0.0f},      {"-0", -0.0f},     {"1e39", std::numeric_limits<float>::infinity()},
    {"-1e39", -std::numeric_limits<float>::infinity()},
    {"1e-60", 0.0f},   {"1e4294967296", 1.0f}, // exponent wraps to 0 in 32 bits
    {nullptr, 0.0f},
};

TEST(StringToFloat, Table) {
    for (const FloatReadCase& c : kFloatReadCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_TRUE(SameFloat(KStringToFloat(c.text), c.expected));
    }
}

// The reader is declared on a const text, so a writable buffer passes too and
// comes back unchanged.
TEST(StringToFloat, LeavesWritableTextAlone) {
    char text[] = "-3.75e1xyz";
    EXPECT_TRUE(SameFloat(KStringToFloat(text), -37.5f));
    EXPECT_STREQ(text, "-3.75e1xyz");
}

} // namespace
