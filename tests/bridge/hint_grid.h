// The hint grid of the hints fixture: port 4 * d + b combines default d with
// bounds b (the declared bounds are 2 and 10; a missing one reads 0 below
// and 1 above).
#pragma once

namespace kbridgetest {

constexpr int kGridDefaults = 11;  // none, minimum, low, middle, high, maximum, 0, 1, 100, 440, undefined
constexpr int kGridBounds = 4;     // none, below only, above only, both
constexpr float kGridLower[kGridBounds] = {0, 2, 0, 2};
constexpr float kGridUpper[kGridBounds] = {1, 1, 10, 10};
// Without a default hint the value nearest 0; a default outside the declared
// bounds is held to the nearest of them.
constexpr float kGridDefault[kGridDefaults][kGridBounds] = {
    {0, 2, 0, 2},         {0, 2, 0, 2},            {0.25f, 2, 2.5f, 4},
    {0.5f, 2, 5, 6},      {0.75f, 2, 7.5f, 8},     {1, 2, 10, 10},
    {0, 2, 0, 2},         {1, 2, 1, 2},            {100, 100, 10, 10},
    {440, 440, 10, 10},   {0, 2, 0, 2},
};

}  // namespace kbridgetest
