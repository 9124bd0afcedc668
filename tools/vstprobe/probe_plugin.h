// Loading a plug-in and bringing it to the state a host renders in.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vst_host.h"

namespace vstprobe {

struct RunningPlugin {
    kvsthost::Host host;  // declared first: outlives the effect
    std::shared_ptr<kvsthost::Library> library;
    std::unique_ptr<kvsthost::Effect> effect;
};

// Loads, creates and opens the plug-in, sets rate and block size, switches it
// on and applies `settings` (before switching on when `restore`). Throws
// std::runtime_error with a message for the user when any of that fails.
std::unique_ptr<RunningPlugin> startPlugin(const std::string& path, float rate, int block,
                                           const std::vector<std::pair<int, float>>& settings,
                                           bool restore = false);

// Switches the plug-in off and closes it.
void stopPlugin(RunningPlugin& plugin);

// A text request with room to spare; unprintable bytes become '?'.
std::string pluginText(kvsthost::Effect& effect, int32_t opcode, int32_t index = 0);

}  // namespace vstprobe
