/*
 * Checks character classes and case mapping, in-place insertion and deletion in C strings,
 * building a name from a prefix and a pointer value, and string equality. The class functions are
 * compared with the C library over ASCII and then with a hand-written table at range edges and
 * beyond. The editing and naming tests fill their buffers with '#' first, so a byte written past
 * the allowed end is noticed as well as a wrong string.
 */
#include "char_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The C library's classes in the "C" locale are an independent oracle for
// 0..127, except that DEL counts as printable here.
TEST(CharClass, AsciiAgreesWithCLocale) {
    for (int c = 0; c < 128; ++c) {
        SCOPED_TRACE(c);
        // The C library may return any nonzero value for true, so it is reduced to 1 first; the
        // functions under test must return exactly 1 or 0.
        EXPECT_EQ(KIsAlpha(c), std::isalpha(c) ? 1 : 0);
        EXPECT_EQ(KIsDigit(c), std::isdigit(c) ? 1 : 0);
        EXPECT_EQ(KIsSpace(c), std::isspace(c) ? 1 : 0);
        EXPECT_EQ(KIsUpper(c), std::isupper(c) ? 1 : 0);
        EXPECT_EQ(KIsXdigit(c), std::isxdigit(c) ? 1 : 0);
        EXPECT_EQ(KIsAlnum(c), std::isalnum(c) ? 1 : 0);
        EXPECT_EQ(KIsPrint(c), c >= 32 ? 1 : 0);
        EXPECT_EQ(KToLower(c), std::tolower(c));
        EXPECT_EQ(KToUpper(c), std::toupper(c));
    }
}

// Codes next to each range catch off-by-one limits: 64 and 91 enclose A to Z, 96 and 123 enclose a
// to z. The larger codes catch lost high bits: 193 is 'A' + 128, and -191 has the same low byte as
// 'A' (-191 + 256 = 65), yet neither may count as a letter.
TEST(CharClass, Boundaries) {
    struct Row {
        int c;
        int alpha, digit, print, space, upper, xdigit, alnum;
        // Expected results of the case conversions; the upper field above is the class flag.
        int lower, upperCase;
    };
    const Row rows[] = {
        // c     al dg pr sp up xd an  lower upper
        {64,     0, 0, 1, 0, 0, 0, 0,  64,   64},
        {91,     0, 0, 1, 0, 0, 0, 0,  91,   91},
        {96,     0, 0, 1, 0, 0, 0, 0,  96,   96},
        {123,    0, 0, 1, 0, 0, 0, 0,  123,  123},
        {65,     1, 0, 1, 0, 1, 1, 1,  97,   65},
        {'z',    1, 0, 1, 0, 0, 0, 1,  'z',  'Z'},
        {'G',    1, 0, 1, 0, 1, 0, 1,  'g',  'G'},
        {'f',    1, 0, 1, 0, 0, 1, 1,  'f',  'F'},
        {31,     0, 0, 0, 0, 0, 0, 0,  31,   31},
        {32,     0, 0, 1, 1, 0, 0, 0,  32,   32},
        {11,     0, 0, 0, 1, 0, 0, 0,  11,   11},
        {14,     0, 0, 0, 0, 0, 0, 0,  14,   14},
        {127,    0, 0, 1, 0, 0, 0, 0,  127,  127},
        // Above ASCII: printable, nothing else, no case change.
        {193,    0, 0, 1, 0, 0, 0, 0,  193,  193},
        {200,    0, 0, 1, 0, 0, 0, 0,  200,  200},
        {225,    0, 0, 1, 0, 0, 0, 0,  225,  225},
        {-1,     0, 0, 0, 0, 0, 0, 0,  -1,   -1},
        {-191,   0, 0, 0, 0, 0, 0, 0,  -191, -191},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.c);
        EXPECT_EQ(KIsAlpha(r.c), r.alpha);
        EXPECT_EQ(KIsDigit(r.c), r.digit);
        EXPECT_EQ(KIsPrint(r.c), r.print);
        EXPECT_EQ(KIsSpace(r.c), r.space);
        EXPECT_EQ(KIsUpper(r.c), r.upper);
        EXPECT_EQ(KIsXdigit(r.c), r.xdigit);
        EXPECT_EQ(KIsAlnum(r.c), r.alnum);
        EXPECT_EQ(KToLower(r.c), r.lower);
        EXPECT_EQ(KToUpper(r.c), r.upperCase);
    }
}

// A buffer filled with a sentinel around the text, to see every byte written.
struct Buffer {
    static constexpr int kSize = 16;
    char bytes[kSize];
    // The text and its terminator must fit in 16 bytes, as the copy does not check. Texts must not
    // contain '#', or they could not be told from untouched bytes.
    explicit Buffer(const char* text) {
        std::memset(bytes, '#', kSize);
        std::memcpy(bytes, text, std::strlen(text) + 1);
    }
    // Bytes from `from` on still hold the sentinel.
    bool untouchedFrom(size_t from) const {
        for (size_t i = from; i < kSize; ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
};

// Valid positions run from 0 to the length, where inserting at the length appends before the
// terminator. The same buffer pointer comes back whether or not the position was accepted.
TEST(StringEdit, InsertChar) {
    struct Row {
        const char* text;
        int pos;
        const char* expected;
    };
    const Row rows[] = {
        {"abc", 1, "aXbc"},
        {"abc", 3, "abcX"},
        {"abc", 0, "Xabc"},
        {"", 0, "X"},
        // Outside 0..length nothing is written.
        {"abc", -1, "abc"},
        {"abc", 4, "abc"},
        {"abc", 9, "abc"},
        {"", 1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " @" + std::to_string(r.pos));
        Buffer b(r.text);
        EXPECT_EQ(KInsertChar(b.bytes, r.pos, 'X'), b.bytes);
        EXPECT_STREQ(b.bytes, r.expected);
        // After a successful insert into "abc", the text and terminator take 5 bytes, so bytes 5
        // to 15 must still be '#'.
        EXPECT_TRUE(b.untouchedFrom(std::strlen(r.expected) + 1));
    }
    EXPECT_EQ(KInsertChar(nullptr, 0, 'X'), nullptr);
}

// Unlike insertion, a position equal to the length is out of range here, because it names the
// terminator.
TEST(StringEdit, DeleteChar) {
    struct Row {
        const char* text;
        int pos;
        const char* expected;
    };
    const Row rows[] = {
        {"abc", 1, "ac"}, {"abc", 0, "bc"}, {"abc", 2, "ab"},  {"abc", 3, "abc"},
        {"abc", 7, "abc"}, {"", 0, ""},     {"abc", -1, "abc"}, {"a", 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " @" + std::to_string(r.pos));
        Buffer b(r.text);
        EXPECT_EQ(KDeleteChar(b.bytes, r.pos), b.bytes);
        EXPECT_STREQ(b.bytes, r.expected);
        // Nothing beyond the original terminator is written.
        EXPECT_TRUE(b.untouchedFrom(std::strlen(r.text) + 1));
    }
    EXPECT_EQ(KDeleteChar(nullptr, 0), nullptr);
}

// The name is the prefix followed by the pointer value in lowercase hex, lowest digit first,
// ending once the remaining value is zero. So 0x1a2b yields b, 2, a, 1, and a value of 0 adds no
// digit at all.
TEST(StringEdit, CreateUniqueName) {
    struct Row {
        const char* prefix;
        uintptr_t value;
        const char* expected;
    };
    const Row rows[] = {
        {"id", 0x1a2b, "idb2a1"},
        {"id", 0, "id"},
        {"p", 0x10, "p01"},  // inner zero digits are kept, least significant first
        {"", 0xf, "f"},
        {"x", UINTPTR_MAX, "xffffffffffffffff"},
        {"n", uintptr_t(0x8000000000000000ull), "n0000000000000008"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected);
        // The longest result is one prefix character, 16 digits and a terminator, 18 bytes, which
        // leaves sentinel bytes to check in every row.
        char out[32];
        std::memset(out, '#', sizeof out);
        // The pointer carries only a number; these values are not addresses of real objects, so it
        // must not be dereferenced.
        KCreateUniqueName(out, r.prefix, reinterpret_cast<const void*>(r.value));
        EXPECT_STREQ(out, r.expected);
        const size_t end = std::strlen(r.expected) + 1;
        for (size_t i = end; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << i;
    }
    char out[8];
    // A null prefix acts like an empty one, so the digits start at the first byte.
    KCreateUniqueName(out, nullptr, reinterpret_cast<const void*>(uintptr_t(0xa)));
    EXPECT_STREQ(out, "a");
}

}  // namespace

TEST(CharText, TextSameIsStrcmpEquality) {
    const char* const texts[] = {"", "a", "ab", "abc", "abd", "b", "receiveVstTimeInfo",
                                 "receiveVstTimeInf", "\xC3\xA9"};
    // Every text meets every text in both orders, itself included. That covers proper prefixes, an
    // empty string on either side, a difference in the last character only, and bytes above 127.
    for (const char* a : texts) {
        for (const char* b : texts)
            EXPECT_EQ(KTextSame(a, b), std::strcmp(a, b) == 0) << a << " / " << b;
    }
}
