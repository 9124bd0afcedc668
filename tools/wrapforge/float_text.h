// How wrapforge writes a float into a .cfg; its own header so that the
// bridge's tests read back exactly what wrapforge writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace wrapforge {

// The fewest digits that give the same float back.
inline std::string floatText(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace wrapforge
