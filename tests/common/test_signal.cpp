/*
 * Builds the signal purely from channel and frame indices, so equal arguments repeat the same
 * samples.
 */
#include "test_signal.h"

#include <cmath>
#include <cstdint>

namespace kbridgecheck {

std::vector<std::vector<float>> testSignal(size_t channels, size_t frames) {
    const double twoPi = 6.283185307179586;
    std::vector<std::vector<float>> signal(channels, std::vector<float>(frames));
    for (size_t c = 0; c < channels; ++c) {
        // A separate seed per channel keeps the noise different; the unsigned arithmetic wraps by
        // design.
        uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(c + 1);
        const double f1 = 220.0 * static_cast<double>(c + 1) / 44100.0;
        const double f2 = 3150.0 / 44100.0 + 0.001 * static_cast<double>(c);
        for (size_t i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits scaled into -0.5 up to just below 0.5.
            const double n = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
            double x = 0.5 * std::sin(twoPi * f1 * static_cast<double>(i)) +
                       0.25 * std::sin(twoPi * f2 * static_cast<double>(i) + 0.3) + 0.1 * n;
            // Replaces the sample, at frames 700, 2200, 3700; elsewhere the sum stays within 0.5 +
            // 0.25 + 0.05 = 0.8.
            if (i % 1500 == 700) x = 0.85;
            signal[c][i] = static_cast<float>(x);
        }
    }
    return signal;
}

}  // namespace kbridgecheck
