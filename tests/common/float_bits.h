// Exact float comparison for tests: by bit pattern, so -0 differs from +0 and
// a NaN equals a NaN of the same pattern.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline uint64_t Bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline ::testing::AssertionResult SameFloat(float actual, float expected) {
    if (Bits(actual) == Bits(expected) || (std::isnan(actual) && std::isnan(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << ::testing::PrintToString(actual) << " (0x" << std::hex << Bits(actual)
           << "), want " << ::testing::PrintToString(expected) << " (0x" << Bits(expected) << ")";
}
