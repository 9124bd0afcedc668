// A saved state of the configured DSSI fixture, built as the wrapper lays
// one out: a configure pair ("programs", `list`), the program when one is
// given, and the six control inputs left to their defaults.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kbridgetest {

inline std::vector<unsigned char> configuredState(const std::string& list, bool hasProgram = false,
                                                  uint64_t program = 0) {
    std::vector<unsigned char> b;
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto putText = [&](const std::string& text) {
        put32(static_cast<uint32_t>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    };
    const std::string key = "programs";
    const uint32_t conf = 4 + 4 + static_cast<uint32_t>(key.size()) + 4 + static_cast<uint32_t>(list.size());
    b = {'K', 'L', 'S', '1'};
    put32(2);     // version with sections
    put32(4711);  // the fixture's unique id
    put32(6);     // control inputs
    put32(8 + conf + (hasProgram ? 8 + 16 : 0));
    b.insert(b.end(), {'C', 'O', 'N', 'F'});
    put32(conf);
    put32(1);
    putText(key);
    putText(list);
    if (hasProgram) {
        b.insert(b.end(), {'P', 'R', 'O', 'G'});
        put32(16);
        for (uint32_t word : {0u, 0u, static_cast<uint32_t>(program), static_cast<uint32_t>(program >> 32)})
            put32(word);
    }
    for (int k = 0; k < 6; ++k) {
        put32(0);  // 0.0f, not set by the host: the default
        b.push_back(0);
    }
    return b;
}

}  // namespace kbridgetest
