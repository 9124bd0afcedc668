// What a host sees of a plug-in, as text.
#pragma once

#include <ostream>
#include <string>

#include "vst_host.h"

namespace vstprobe {

// Prints names, identity, audio pins and parameters of a switched-on effect.
void printInfo(std::ostream& out, const std::string& path, kvsthost::Effect& effect, float rate,
               int block);

}  // namespace vstprobe
