// The OSC codec against byte images of messages as OSC 1.0 lays them out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "osc_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(OscMessage, WritesTheLayoutAndReadsItBack) {
    unsigned char buffer[64];
    KOscWriter writer(buffer, sizeof buffer);
    writer.begin("/a/control", "ifs");
    writer.addInt(-2);
    writer.addFloat(0.5f);
    writer.addString("abc");
    const size_t n = writer.finish();
    const Bytes expected = bytesOf(std::string("/a/control\0\0,ifs\0\0\0\0", 20) +
                                   std::string("\xff\xff\xff\xfe\x3f\x00\x00\x00" "abc\0", 12));
    ASSERT_EQ(expected.size(), n);
    EXPECT_EQ(expected, Bytes(buffer, buffer + n));

    KOscMessage message;
    ASSERT_TRUE(KOscRead(buffer, n, message));
    EXPECT_STREQ("/a/control", message.address);
    EXPECT_TRUE(message.hasTypes("ifs"));
    EXPECT_EQ(-2, message.arguments[0].i);
    EXPECT_EQ(0.5f, message.arguments[1].f);
    EXPECT_STREQ("abc", message.arguments[2].s);
}

TEST(OscMessage, RefusesWhatDoesNotFitOrMatch) {
    unsigned char buffer[16];
    KOscWriter small(buffer, sizeof buffer);
    small.begin("/long/address", "s");
    small.addString("value");
    EXPECT_EQ(0u, small.finish());

    unsigned char room[64];
    KOscWriter mismatched(room, sizeof room);
    mismatched.begin("/x", "i");
    mismatched.addFloat(1.0f);
    EXPECT_EQ(0u, mismatched.finish());
    KOscWriter missing(room, sizeof room);
    missing.begin("/x", "ii");
    missing.addInt(1);
    EXPECT_EQ(0u, missing.finish());
}

TEST(OscMessage, ReadsOnlyWholeWellFormedMessages) {
    struct Row {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"no arguments", std::string("/show\0\0\0,\0\0\0", 12), true},
        {"two strings", std::string("/c\0\0,ss\0k\0\0\0v\0\0\0", 16), true},
        {"empty", std::string(), false},
        {"no type tags", std::string("/show\0\0\0", 8), false},
        {"not an address", std::string("show\0\0\0\0,\0\0\0", 12), false},
        {"a bundle", std::string("#bundle\0\0\0\0\0\0\0\0\1", 16), false},
        {"size not a multiple of four", std::string("/show\0\0\0,\0\0\0\0", 13), false},
        {"address without its end", std::string("/abcdefg", 8), false},
        {"argument cut short", std::string("/c\0\0,ii\0\0\0\0\1", 12), false},
        {"string without its end", std::string("/c\0\0,s\0\0abcd", 12), false},
        {"bytes after the arguments", std::string("/c\0\0,i\0\0\0\0\0\1\0\0\0\0", 16), false},
        {"an unread type", std::string("/c\0\0,d\0\0\0\0\0\0\0\0\0\1", 16), false},
        {"nine arguments", std::string("/c\0\0,iiiiiiiii\0\0", 16) + std::string(36, '\0'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KOscMessage message;
        const Bytes bytes = bytesOf(row.bytes);
        EXPECT_EQ(row.accepted, KOscRead(bytes.data(), bytes.size(), message));
    }
}

}  // namespace
