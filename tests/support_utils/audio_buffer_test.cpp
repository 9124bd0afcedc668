/*
 * Runs the channel buffer operations on small hand-checked inputs and compares the samples
 * afterwards, mostly bit for bit. One table pairs each operation with the full destination
 * contents expected after three samples. Two tests walk that table, once with a count of three and
 * once with zero, building a fresh set of channels per row so that no result leaks into the next.
 * The remaining tests call the operations directly for null pointers, zeroing of awkward values,
 * and sources or channels that share memory.
 */
#include "audio_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "float_bits.h"

namespace {

// Turns samples into bit patterns so that vectors compare exactly. With float equality, -0.0 would
// pass for 0.0, and a NaN would not even equal itself.
std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<uint32_t> out;
    for (float x : v) out.push_back(Bits(x));
    return out;
}

// Two destination channels and two source channels of four samples; the
// operations run on three, so the last sample shows the count is respected.
struct Channels {
    std::vector<float> left{1.0f, 2.0f, 3.0f, 4.0f};
    std::vector<float> right{10.0f, 20.0f, 30.0f, 40.0f};
    std::vector<float> srcLeft{0.5f, -1.0f, 2.0f, 8.0f};
    std::vector<float> srcRight{-3.0f, 0.25f, 6.0f, 9.0f};
    // These pointers refer to the vectors above, which must therefore stay declared first so that
    // they exist when data() is taken. A copied Channels would still point into the vectors of the
    // object it was copied from, so the tests construct new ones instead.
    float* dst[2] = {left.data(), right.data()};
    float* src[2] = {srcLeft.data(), srcRight.data()};
};

using Op = std::function<void(Channels&, unsigned int)>;

// left and right hold all four samples expected after a run of three. The fourth is therefore the
// starting value, 4 or 40, in every row.
struct OpRow {
    const char* name;
    Op op;
    std::vector<float> left;
    std::vector<float> right;
};

// The table is built on the first call and shared by reference, so a row's op must keep its
// effects inside the Channels it is given.
const std::vector<OpRow>& opRows() {
    // Passing c.dst selects the overload taking an array of channels, while c.dst[1] selects the
    // one taking a single buffer. Mono operations given an array use entry 0 only, so their rows
    // expect an unchanged right channel; the single-buffer mono rows aim at the right channel and
    // expect the left one unchanged. For "add mono to stereo" the source is srcRight, so its first
    // sample -3 turns 1 into -2 on the left and 10 into 7 on the right.
    static const std::vector<OpRow> rows = {
        {"copy mono array", [](Channels& c, unsigned n) { KCopyMonoBuffer(c.dst, c.src, n); },
         {0.5f, -1.0f, 2.0f, 4.0f}, {10.0f, 20.0f, 30.0f, 40.0f}},
        {"copy mono", [](Channels& c, unsigned n) { KCopyMonoBuffer(c.dst[1], c.src[0], n); },
         {1.0f, 2.0f, 3.0f, 4.0f}, {0.5f, -1.0f, 2.0f, 40.0f}},
        {"clear mono array", [](Channels& c, unsigned n) { KClearMonoBuffer(c.dst, n); },
         {0.0f, 0.0f, 0.0f, 4.0f}, {10.0f, 20.0f, 30.0f, 40.0f}},
        {"clear mono", [](Channels& c, unsigned n) { KClearMonoBuffer(c.dst[1], n); },
         {1.0f, 2.0f, 3.0f, 4.0f}, {0.0f, 0.0f, 0.0f, 40.0f}},
        {"add mono array", [](Channels& c, unsigned n) { KAddMonoBuffer(c.dst, c.src, n); },
         {1.5f, 1.0f, 5.0f, 4.0f}, {10.0f, 20.0f, 30.0f, 40.0f}},
        {"add mono", [](Channels& c, unsigned n) { KAddMonoBuffer(c.dst[1], c.src[1], n); },
         {1.0f, 2.0f, 3.0f, 4.0f}, {7.0f, 20.25f, 36.0f, 40.0f}},
        {"scale mono array", [](Channels& c, unsigned n) { KScaleMonoBuffer(c.dst, -0.5f, n); },
         {-0.5f, -1.0f, -1.5f, 4.0f}, {10.0f, 20.0f, 30.0f, 40.0f}},
        {"scale mono", [](Channels& c, unsigned n) { KScaleMonoBuffer(c.dst[1], 2.0f, n); },
         {1.0f, 2.0f, 3.0f, 4.0f}, {20.0f, 40.0f, 60.0f, 40.0f}},
        {"copy stereo", [](Channels& c, unsigned n) { KCopyStereoBuffer(c.dst, c.src, n); },
         {0.5f, -1.0f, 2.0f, 4.0f}, {-3.0f, 0.25f, 6.0f, 40.0f}},
        {"clear stereo", [](Channels& c, unsigned n) { KClearStereoBuffer(c.dst, n); },
         {0.0f, 0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 0.0f, 40.0f}},
        {"add stereo", [](Channels& c, unsigned n) { KAddStereoBuffer(c.dst, c.src, n); },
         {1.5f, 1.0f, 5.0f, 4.0f}, {7.0f, 20.25f, 36.0f, 40.0f}},
        {"scale stereo", [](Channels& c, unsigned n) { KScaleStereoBuffer(c.dst, 0.5f, n); },
         {0.5f, 1.0f, 1.5f, 4.0f}, {5.0f, 10.0f, 15.0f, 40.0f}},
        {"scale stereo two gains",
         [](Channels& c, unsigned n) { KScaleStereoBuffer(c.dst, 1.0f, 0.0f, n); },
         {1.0f, 2.0f, 3.0f, 4.0f}, {0.0f, 0.0f, 0.0f, 40.0f}},
        {"copy mono to stereo array",
         [](Channels& c, unsigned n) { KCopyMonoToStereoBuffer(c.dst, c.src, n); },
         {0.5f, -1.0f, 2.0f, 4.0f}, {0.5f, -1.0f, 2.0f, 40.0f}},
        {"copy mono to stereo",
         [](Channels& c, unsigned n) { KCopyMonoToStereoBuffer(c.dst, c.src[1], n); },
         {-3.0f, 0.25f, 6.0f, 4.0f}, {-3.0f, 0.25f, 6.0f, 40.0f}},
        {"add mono to stereo array",
         [](Channels& c, unsigned n) { KAddMonoToStereoBuffer(c.dst, c.src, n); },
         {1.5f, 1.0f, 5.0f, 4.0f}, {10.5f, 19.0f, 32.0f, 40.0f}},
        {"add mono to stereo",
         [](Channels& c, unsigned n) { KAddMonoToStereoBuffer(c.dst, c.src[1], n); },
         {-2.0f, 2.25f, 9.0f, 4.0f}, {7.0f, 20.25f, 36.0f, 40.0f}},
    };
    return rows;
}

TEST(AudioBuffer, EachOperationOnDistinctBuffers) {
    for (const OpRow& r : opRows()) {
        SCOPED_TRACE(r.name);
        Channels c;
        // The sources are saved before the call, because an operation may write to its
        // destinations only.
        const std::vector<float> srcLeft = c.srcLeft, srcRight = c.srcRight;
        r.op(c, 3);
        EXPECT_EQ(bitsOf(c.left), bitsOf(r.left));
        EXPECT_EQ(bitsOf(c.right), bitsOf(r.right));
        EXPECT_EQ(bitsOf(c.srcLeft), bitsOf(srcLeft));
        EXPECT_EQ(bitsOf(c.srcRight), bitsOf(srcRight));
    }
}

TEST(AudioBuffer, CountZeroTouchesNothing) {
    for (const OpRow& r : opRows()) {
        SCOPED_TRACE(r.name);
        Channels c;
        // This is a second default-constructed object, not a copy, and holds the same starting
        // samples as c.
        const Channels before;
        r.op(c, 0);
        EXPECT_EQ(bitsOf(c.left), bitsOf(before.left));
        EXPECT_EQ(bitsOf(c.right), bitsOf(before.right));
    }
}

// A null pointer makes the whole call do nothing. With halfNull, the valid left channel must also
// keep its samples, so a stereo operation has to check both entries before it writes to either.
TEST(AudioBuffer, NullChannelsAreIgnored) {
    float samples[2] = {1.0f, 2.0f};
    float* halfNull[2] = {samples, nullptr};
    // The cast picks the single-buffer overload, since a bare nullptr would fit the channel array
    // form equally well.
    KClearMonoBuffer(static_cast<float*>(nullptr), 2);
    KAddMonoBuffer(samples, nullptr, 2);
    KClearStereoBuffer(halfNull, 2);
    KAddMonoToStereoBuffer(halfNull, samples, 2);
    KCopyMonoToStereoBuffer(static_cast<float**>(nullptr), samples, 2);
    EXPECT_EQ(samples[0], 1.0f);
    EXPECT_EQ(samples[1], 2.0f);
}

TEST(AudioBuffer, ClearWritesPositiveZeroBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Clearing by multiplying with zero would fail on these values: NaN would stay NaN, and -1
    // would become -0.0, whose sign bit is set.
    const std::vector<float> dirty{-0.0f, nan, -1.0f};
    const std::vector<uint32_t> zeros(3, 0u);

    std::vector<float> a = dirty;
    KClearMonoBuffer(a.data(), 3);
    EXPECT_EQ(bitsOf(a), zeros);

    std::vector<float> l = dirty, r = dirty;
    float* pair[2] = {l.data(), r.data()};
    KClearStereoBuffer(pair, 3);
    EXPECT_EQ(bitsOf(l), zeros);
    EXPECT_EQ(bitsOf(r), zeros);

    std::vector<float> m = dirty;
    // The array has a single entry, so the mono form must not read a second one.
    float* mono[1] = {m.data()};
    KClearMonoBuffer(mono, 3);
    EXPECT_EQ(bitsOf(m), zeros);
}

TEST(AudioBuffer, ChannelAddedToItselfDoubles) {
    std::vector<float> a{1.0f, -2.5f, 3.0f};
    KAddMonoBuffer(a.data(), a.data(), 3);
    EXPECT_EQ(a, (std::vector<float>{2.0f, -5.0f, 6.0f}));

    // The array overload starts from the doubled values, so 2 becomes 4 and -5 becomes -10.
    float* channels[1] = {a.data()};
    KAddMonoBuffer(channels, channels, 3);
    EXPECT_EQ(a, (std::vector<float>{4.0f, -10.0f, 12.0f}));
}

TEST(AudioBuffer, MonoToStereoFromTheLeftChannel) {
    const std::vector<float> original{1.0f, -2.0f, 3.0f};
    {
        // The filler 9 occurs nowhere in the source, so a right channel that was not written shows
        // up.
        std::vector<float> l = original, r{9.0f, 9.0f, 9.0f};
        float* dst[2] = {l.data(), r.data()};
        KCopyMonoToStereoBuffer(dst, l.data(), 3);
        EXPECT_EQ(l, original);
        EXPECT_EQ(r, original);
    }
    {
        std::vector<float> l = original, r{9.0f, 9.0f, 9.0f};
        float* dst[2] = {l.data(), r.data()};
        KCopyMonoToStereoBuffer(dst, dst, 3);
        EXPECT_EQ(l, original);
        EXPECT_EQ(r, original);
    }
    // The right channel gets the source sample as it was before the left one
    // was doubled.
    {
        // For the second sample, the source -2 gives -4 on the left and 10 - 2 = 8 on the right.
        // Reading the source again after the left write would give 10 - 4 = 6.
        std::vector<float> l = original, r{10.0f, 10.0f, 10.0f};
        float* dst[2] = {l.data(), r.data()};
        KAddMonoToStereoBuffer(dst, l.data(), 3);
        EXPECT_EQ(l, (std::vector<float>{2.0f, -4.0f, 6.0f}));
        EXPECT_EQ(r, (std::vector<float>{11.0f, 8.0f, 13.0f}));
    }
    {
        std::vector<float> l = original, r{10.0f, 10.0f, 10.0f};
        float* dst[2] = {l.data(), r.data()};
        KAddMonoToStereoBuffer(dst, dst, 3);
        EXPECT_EQ(l, (std::vector<float>{2.0f, -4.0f, 6.0f}));
        EXPECT_EQ(r, (std::vector<float>{11.0f, 8.0f, 13.0f}));
    }
}

TEST(AudioBuffer, PairNamingOneBufferGetsBothOperations) {
    std::vector<float> a{1.0f, 2.0f, 3.0f};
    std::vector<float> s{0.5f, 0.25f, -1.0f};
    // Both entries name one buffer, so each sample must go through the left and then the right
    // operation; neither may be skipped or work from a stale value.
    float* same[2] = {a.data(), a.data()};
    float* src[2] = {s.data(), s.data()};

    // The first sample becomes 1 + 0.5 + 0.5 = 2.
    KAddStereoBuffer(same, src, 3);
    EXPECT_EQ(a, (std::vector<float>{2.0f, 2.5f, 1.0f}));

    // Both gains land on the same sample: 2 * 2 * -3 = -12.
    KScaleStereoBuffer(same, 2.0f, -3.0f, 3);
    EXPECT_EQ(a, (std::vector<float>{-12.0f, -15.0f, -6.0f}));

    // The single gain is applied twice, which makes it 0.25 here: -12 becomes -3.
    KScaleStereoBuffer(same, 0.5f, 3);
    EXPECT_EQ(a, (std::vector<float>{-3.0f, -3.75f, -1.5f}));

    // Adding a buffer to itself through both entries: doubled, then doubled
    // again, sample by sample.
    KAddStereoBuffer(same, same, 3);
    EXPECT_EQ(a, (std::vector<float>{-12.0f, -15.0f, -6.0f}));

    KClearStereoBuffer(same, 3);
    EXPECT_EQ(bitsOf(a), (std::vector<uint32_t>{0u, 0u, 0u}));
}

}  // namespace
