// Two renders compared bit for bit, channel by channel. The failure names
// what differs: the channel count, a channel's length, or how many samples
// and the first of them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "float_bits.h"

namespace e2etest {

inline ::testing::AssertionResult sameSignal(const std::vector<std::vector<float>>& got,
                                             const std::vector<std::vector<float>>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " channels, want " << want.size();
    for (size_t c = 0; c < got.size(); ++c) {
        if (got[c].size() != want[c].size())
            return ::testing::AssertionFailure() << "channel " << c << ": " << got[c].size()
                                                 << " frames, want " << want[c].size();
        size_t differing = 0;
        size_t first = 0;
        for (size_t i = 0; i < got[c].size(); ++i) {
            if (Bits(got[c][i]) != Bits(want[c][i])) {
                if (differing++ == 0) first = i;
            }
        }
        if (differing > 0)
            return ::testing::AssertionFailure()
                   << "channel " << c << ": " << differing << " of " << got[c].size()
                   << " samples differ, first at frame " << first << ": " << got[c][first]
                   << ", want " << want[c][first];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace e2etest
