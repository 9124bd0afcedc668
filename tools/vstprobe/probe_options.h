// The command line of vstprobe.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vstprobe {

struct Options {
    bool help = false;
    std::string plugin;
    std::string input;   // empty: print information only
    std::string output;
    float rate = 48000.0f;
    bool rateGiven = false;
    int block = 512;
    std::vector<std::pair<int, float>> settings;  // parameter index, normalised value
    bool restore = false;  // settings before switching on, as a session restore
};

// False with a message in `error` when the command line is wrong.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

const char* usageText();

}  // namespace vstprobe
