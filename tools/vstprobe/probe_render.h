// Rendering a sound file through a plug-in.
#pragma once

#include <ostream>

#include "probe_options.h"

namespace vstprobe {

// Renders options.input through options.plugin into options.output and
// reports what it did on `out`. Throws std::runtime_error on failure.
void renderFile(const Options& options, std::ostream& out);

}  // namespace vstprobe
