// The hint grid of the hints fixture: port 4 * d + b combines default d with
// bounds b (the declared bounds are 2 and 10; a missing one reads 0 below
// and 1 above).
#pragma once

namespace kbridgetest {

constexpr int kGridDefaults = 11;  // none, minimum, low, middle, high, maximum, 0, 1, 100, 440, undefined
constexpr int kGridBounds = 4;     // none, below only, above only, both
constexpr float kGridLower[kGridBounds] = {0, 2, 0, 2};
constexpr float kGridUpper[kGridBounds] = {1, 1, 10, 10};
constexpr float kGridDefault[kGridDefaults][kGridBounds] = {
    {0, 0, 0, 0},         {0, 2, 0, 2},            {0.25f, 1.75f, 2.5f, 4},
    {0.5f, 1.5f, 5, 6},   {0.75f, 1.25f, 7.5f, 8}, {1, 1, 10, 10},
    {0, 0, 0, 0},         {1, 1, 1, 1},            {100, 100, 100, 100},
    {440, 440, 440, 440}, {0, 0, 0, 0},
};

}  // namespace kbridgetest
