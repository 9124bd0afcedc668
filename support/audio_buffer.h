// Copy, clear, add and scale blocks of 32-bit samples: one channel, a pair of
// channels, or one channel into a pair. A channel array (float**) is the form
// the host passes audio in: the mono forms use entry 0, the stereo forms entries
// 0 (left) and 1 (right). Arguments: destination, source or gain(s), count.
// No state, no allocation, no lock: safe on the audio thread. A count of 0, or
// a null channel or channel array, touches nothing.
#pragma once

void KCopyMonoBuffer(float** dst, float** src, unsigned int count);
void KCopyMonoBuffer(float* dst, float* src, unsigned int count);
void KClearMonoBuffer(float** dst, unsigned int count);
void KClearMonoBuffer(float* dst, unsigned int count);
void KAddMonoBuffer(float** dst, float** src, unsigned int count);
void KAddMonoBuffer(float* dst, float* src, unsigned int count);
void KScaleMonoBuffer(float** dst, float gain, unsigned int count);
void KScaleMonoBuffer(float* dst, float gain, unsigned int count);

// Left channel first, then the right one. Copies must not overlap.
void KCopyStereoBuffer(float** dst, float** src, unsigned int count);
void KClearStereoBuffer(float** dst, unsigned int count);
// Sample by sample, left before right, so two entries naming one buffer get
// both operations.
void KAddStereoBuffer(float** dst, float** src, unsigned int count);
void KScaleStereoBuffer(float** dst, float gain, unsigned int count);
void KScaleStereoBuffer(float** dst, float leftGain, float rightGain, unsigned int count);

// Each source sample is read before either destination channel is written,
// so the source may be one of the destination channels.
void KCopyMonoToStereoBuffer(float** dst, float** src, unsigned int count);
void KCopyMonoToStereoBuffer(float** dst, float* src, unsigned int count);
void KAddMonoToStereoBuffer(float** dst, float** src, unsigned int count);
void KAddMonoToStereoBuffer(float** dst, float* src, unsigned int count);
