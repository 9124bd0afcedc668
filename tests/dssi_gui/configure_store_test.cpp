// The configure pairs a wrapper keeps: last value per key in first-come
// order, and their section of the saved state, checked whole before use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dssi_configure_store.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies each pair into strings by index, so the result shows the store's order and later changes
// to the store leave it alone.
Pairs pairsOf(const KConfigureStore& store) {
    Pairs out;
    for (uint32_t i = 0; i < store.count(); ++i)
        out.emplace_back(store.key(i), store.value(i));
    return out;
}

// The buffer is sized by sectionBytes() before writing, and writeSection() must return exactly its
// end, so the size and the writer are checked against each other on every call.
std::vector<unsigned char> sectionOf(const KConfigureStore& store) {
    std::vector<unsigned char> bytes(store.sectionBytes());
    EXPECT_EQ(bytes.data() + bytes.size(), store.writeSection(bytes.data()));
    return bytes;
}

TEST(ConfigureStore, KeepsTheLastValueOfEachKeyInFirstComeOrder) {
    KConfigureStore store;
    // Held to the end of the test, so it also covers the helpers, which take no lock themselves.
    KConfigureLock held(store);
    ASSERT_TRUE(store.set("load", "/a.wav"));
    ASSERT_TRUE(store.set("GLOBAL:tuning", "440"));
    ASSERT_TRUE(store.set("load", "/b.wav"));
    ASSERT_TRUE(store.set("empty", "a value that goes"));
    // An empty value is kept as a pair and does not remove the key.
    ASSERT_TRUE(store.set("empty", ""));
    const Pairs expected = {{"load", "/b.wav"}, {"GLOBAL:tuning", "440"}, {"empty", ""}};
    EXPECT_EQ(expected, pairsOf(store));

    const std::vector<unsigned char> bytes = sectionOf(store);
    // A 4-byte count, two 4-byte lengths for each of three pairs, then the text without
    // terminators: 4 + 24 + 31 = 59 bytes.
    EXPECT_EQ(4u + 3 * 8 + 4 + 6 + 13 + 3 + 5 + 0, bytes.size());
    EXPECT_EQ(bytes.data() + bytes.size(),
              KConfigureStore::CheckSection(bytes.data(), bytes.data() + bytes.size()));
    KConfigureStore copy;
    KConfigureLock heldCopy(copy);
    // A pair absent from the section, to show that reading replaces the contents and does not
    // merge into them.
    ASSERT_TRUE(copy.set("gone", "x"));
    // readSection() gets no end pointer, so the bounds must have been established by
    // CheckSection() first.
    ASSERT_TRUE(copy.readSection(bytes.data()));
    EXPECT_EQ(expected, pairsOf(copy));
    EXPECT_EQ(bytes, sectionOf(copy));
}

TEST(ConfigureStore, ARefusedPairChangesNothing) {
    KConfigureStore store;
    KConfigureLock held(store);
    for (int i = 0; i < 4096; ++i)
        ASSERT_TRUE(store.set(("key" + std::to_string(i)).c_str(), "v"));
    // Bytes and generation are taken with 4096 keys held, as the baseline for each refusal below.
    const std::vector<unsigned char> full = sectionOf(store);
    const uint32_t generation = store.generation();
    const std::string tooLong((1u << 20) + 1, 'x');
    struct Row {
        const char* what;
        std::string key, value;
    };
    const Row rows[] = {
        {"a key beyond the pairs a section holds", "one more", "v"},
        {"a value longer than a section's text", "key0", tooLong},
        {"a key longer than a section's text", tooLong, "v"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(store.set(r.key.c_str(), r.value.c_str()));
        EXPECT_EQ(generation, store.generation());
        EXPECT_EQ(full, sectionOf(store));
    }
    // Full of keys, a known key still takes a value of another length.
    ASSERT_TRUE(store.set("key4095", "longer"));
    EXPECT_NE(generation, store.generation());
    // "v" becomes "longer", 1 byte to 6, so the section grows by 5.
    EXPECT_EQ(full.size() + 5, sectionOf(store).size());
}

TEST(ConfigureStore, RefusesASectionThatIsNotWhole) {
    KConfigureStore store;
    KConfigureLock held(store);
    ASSERT_TRUE(store.set("load", "/a.wav"));
    const std::vector<unsigned char> good = sectionOf(store);
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
        size_t cut;  // bytes taken off the end
    };
    // With one pair the 22 bytes are: count at 0, key length at 4, "load" at 8, value length at
    // 12, "/a.wav" at 16. Byte 9 is the "o".
    std::vector<unsigned char> zeroInKey = good;
    zeroInKey[9] = 0;
    std::vector<unsigned char> longValue = good;
    // The length becomes at least 255 with only 6 bytes left.
    longValue[12] = 0xff;
    std::vector<unsigned char> manyPairs = good;
    manyPairs[3] = 0x7f;
    const Row rows[] = {
        {"cut in the value", good, 1},
        {"cut in a length", good, good.size() - 6},
        {"nothing", good, good.size()},
        {"a zero byte in a key", zeroInKey, 0},
        {"a value longer than the block", longValue, 0},
        {"a count beyond what a section holds", manyPairs, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Cutting size - 6 leaves 6 bytes: the count and half of the key length.
        const unsigned char* end = r.bytes.data() + r.bytes.size() - r.cut;
        EXPECT_EQ(nullptr, KConfigureStore::CheckSection(r.bytes.data(), end));
    }
    // A zero count alone is a whole section, unlike no bytes at all.
    const std::vector<unsigned char> none = {0, 0, 0, 0};
    EXPECT_EQ(none.data() + 4, KConfigureStore::CheckSection(none.data(), none.data() + 4));
}

}  // namespace
