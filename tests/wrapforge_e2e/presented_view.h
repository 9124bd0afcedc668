// What a host is shown of one effect, gathered in one shape from two
// witnesses: the project's host library asking the effect directly, and the
// report vstprobe prints, read back line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst_host.h"

namespace wrapforge_e2e {

struct PresentedPin {
    std::string label;
    int32_t flags = 0;
};

struct PresentedParameter {
    std::string name;
    // The probe prints the label after the display text; it fills `display`
    // with both and leaves `label` empty.
    std::string label;
    std::string display;
    double normalized = 0.0;
};

struct PresentedView {
    std::string effect, vendor, product;
    int32_t uniqueId = 0;
    std::vector<PresentedPin> inputs, outputs;
    std::vector<PresentedParameter> parameters;
};

// Request thread; reads the effect in whatever state the caller left it.
PresentedView presentedByHost(kvsthost::Effect& effect);

// The probe's report as it prints it: display and label joined by a blank.
std::string probeDisplay(const PresentedParameter& p);

// Reads vstprobe's information report. False, with the line and the reason
// in `error`, when the text does not have the report's form.
bool readProbeReport(const std::string& report, PresentedView& view, std::string& error);

// The lines of a program's output that start "warning: ", in order.
std::vector<std::string> warningLines(const std::string& output);

}  // namespace wrapforge_e2e
