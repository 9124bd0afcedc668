// Loading one LADSPA library in a child process and reading its labels.
#pragma once

#include <string>
#include <vector>

namespace wrapforge {

struct Descriptor {
    int index = 0;
    bool hasLabel = false;  // false: the descriptor's Label pointer was null
    std::string label;      // at most kMaxLabelBytes of it
};

struct LibraryScan {
    enum class Result {
        Listed,       // `descriptors` holds every descriptor the library has
        CannotOpen,   // the loader refused it; `detail` holds its text
        NoEntry,      // no ladspa_descriptor function
        TooMany,      // more than the cap of descriptors
        Crashed,      // the child died of signal `code`
        Exited,       // the child ended with status `code` before it was done
        TimedOut,     // the child was still busy at the time limit and was killed
        NoChild,      // no child could be started; `detail` says why
    };
    Result result = Result::NoChild;
    int code = 0;
    std::string detail;
    std::vector<Descriptor> descriptors;
};

// More than any real library holds (the largest Debian one has a few
// hundred), few enough that a library that never returns null ends quickly.
constexpr int kMaxDescriptors = 10000;
// Longer labels name no file anyway; this only bounds what crosses the pipe.
constexpr std::size_t kMaxLabelBytes = 1024;

// Loads each of `paths` with dlopen in a forked child of its own (no exec:
// a fork costs well under a millisecond) and enumerates its descriptors
// there, so that a library that crashes, exits or hangs while loading costs
// its own entry only. Each child is killed after `timeoutSeconds`; up to
// `jobs` run at once. The results are in the order of `paths`. Call with
// standard output flushed: every child inherits whatever is buffered.
std::vector<LibraryScan> scanLibraries(const std::vector<std::string>& paths, double timeoutSeconds, int jobs);

}  // namespace wrapforge
