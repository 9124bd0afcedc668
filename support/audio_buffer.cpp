/*
 * Each operation checks its arguments before the first sample is touched, then runs one pass over
 * the block. The mono and mono-to-stereo forms that take a source or destination as a channel
 * array pick out entry 0 and hand it to the overload for a plain channel, whose own check then
 * covers a null entry. The stereo forms want both channels of a pair, so a block is handled on
 * both sides or on neither. Sums and products are stored as they come, without clamping.
 */
#include "audio_buffer.h"

#include <cstring>

// Clearing writes zero bytes rather than 0.0f so that the result is +0.0
// whatever the buffer held.
static void clearChannel(float* dst, unsigned int count) {
    std::memset(dst, 0, size_t(count) * sizeof(float));
}

// memcpy demands separate blocks, so the mono copies must not overlap either.
static void copyChannel(float* dst, const float* src, unsigned int count) {
    std::memcpy(dst, src, size_t(count) * sizeof(float));
}

// Tests the array before its entries, and reads two entries, so the array must hold at least that
// many.
static bool pairOk(float** channels) { return channels && channels[0] && channels[1]; }

void KCopyMonoBuffer(float** dst, float** src, unsigned int count) {
    if (count == 0 || !dst || !src) return;
    // dst[0] is a float*, which selects the overload below rather than this function again.
    KCopyMonoBuffer(dst[0], src[0], count);
}

void KCopyMonoBuffer(float* dst, float* src, unsigned int count) {
    if (count == 0 || !dst || !src) return;
    copyChannel(dst, src, count);
}

void KClearMonoBuffer(float** dst, unsigned int count) {
    if (count == 0 || !dst) return;
    KClearMonoBuffer(dst[0], count);
}

void KClearMonoBuffer(float* dst, unsigned int count) {
    if (count == 0 || !dst) return;
    clearChannel(dst, count);
}

void KAddMonoBuffer(float** dst, float** src, unsigned int count) {
    if (count == 0 || !dst || !src) return;
    KAddMonoBuffer(dst[0], src[0], count);
}

void KAddMonoBuffer(float* dst, float* src, unsigned int count) {
    if (count == 0 || !dst || !src) return;
    // Source and destination may be the same buffer, which doubles each sample.
    for (unsigned int i = 0; i < count; ++i) dst[i] = dst[i] + src[i];
}

void KScaleMonoBuffer(float** dst, float gain, unsigned int count) {
    if (count == 0 || !dst) return;
    KScaleMonoBuffer(dst[0], gain, count);
}

void KScaleMonoBuffer(float* dst, float gain, unsigned int count) {
    if (count == 0 || !dst) return;
    for (unsigned int i = 0; i < count; ++i) dst[i] = dst[i] * gain;
}

void KCopyStereoBuffer(float** dst, float** src, unsigned int count) {
    if (count == 0 || !pairOk(dst) || !pairOk(src)) return;
    copyChannel(dst[0], src[0], count);
    copyChannel(dst[1], src[1], count);
}

void KClearStereoBuffer(float** dst, unsigned int count) {
    if (count == 0 || !pairOk(dst)) return;
    clearChannel(dst[0], count);
    clearChannel(dst[1], count);
}

void KAddStereoBuffer(float** dst, float** src, unsigned int count) {
    if (count == 0 || !pairOk(dst) || !pairOk(src)) return;
    float* l = dst[0];
    float* r = dst[1];
    const float* sl = src[0];
    const float* sr = src[1];
    // Both channels advance in one loop. If both destination entries name a buffer holding 1.0 and
    // the sources hold 0.25 and 0.5, the result is 1.75.
    for (unsigned int i = 0; i < count; ++i) {
        l[i] = l[i] + sl[i];
        r[i] = r[i] + sr[i];
    }
}

void KScaleStereoBuffer(float** dst, float gain, unsigned int count) {
    KScaleStereoBuffer(dst, gain, gain, count);
}

void KScaleStereoBuffer(float** dst, float leftGain, float rightGain, unsigned int count) {
    if (count == 0 || !pairOk(dst)) return;
    float* l = dst[0];
    float* r = dst[1];
    for (unsigned int i = 0; i < count; ++i) {
        l[i] = l[i] * leftGain;
        r[i] = r[i] * rightGain;
    }
}

void KCopyMonoToStereoBuffer(float** dst, float** src, unsigned int count) {
    // Only src is read here; dst is left to the pair check of the overload.
    if (count == 0 || !src) return;
    KCopyMonoToStereoBuffer(dst, src[0], count);
}

void KCopyMonoToStereoBuffer(float** dst, float* src, unsigned int count) {
    if (count == 0 || !pairOk(dst) || !src) return;
    float* l = dst[0];
    float* r = dst[1];
    for (unsigned int i = 0; i < count; ++i) {
        const float s = src[i];
        l[i] = s;
        r[i] = s;
    }
}

void KAddMonoToStereoBuffer(float** dst, float** src, unsigned int count) {
    if (count == 0 || !src) return;
    KAddMonoToStereoBuffer(dst, src[0], count);
}

void KAddMonoToStereoBuffer(float** dst, float* src, unsigned int count) {
    if (count == 0 || !pairOk(dst) || !src) return;
    float* l = dst[0];
    float* r = dst[1];
    for (unsigned int i = 0; i < count; ++i) {
        // With the source also being the left channel and both sides at 1.0, each becomes 2.0.
        // Reading src[i] again after the left write would make the right one 3.0.
        const float s = src[i];
        l[i] = l[i] + s;
        r[i] = r[i] + s;
    }
}
