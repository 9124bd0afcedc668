// Loading LADSPA and DSSI libraries in child processes and reading their
// labels. A library that exports dssi_descriptor is listed through it alone:
// its DSSI descriptors, each by the LADSPA descriptor it holds.
#pragma once

#include <string>
#include <vector>

namespace wrapforge {

struct Descriptor {
    int index = 0;
    bool hasLabel = false;  // false: the descriptor's Label pointer was null
    std::string label;      // at most kMaxLabelBytes of it
    unsigned long uniqueId = 0;
    bool hasName = false;   // false: the Name pointer was null
    std::string name;       // at most kMaxLabelBytes of it
    unsigned long portCount = 0;
    // 'c' for each control input, '-' for every other port, for at most
    // kMaxLabelBytes ports.
    std::string portKinds;
    // A DSSI descriptor: `index` counts dssi_descriptor's, and the rest is
    // read from the LADSPA descriptor it holds.
    bool dssi = false;
};

struct LibraryScan {
    enum class Result {
        Listed,       // `descriptors` holds every descriptor the library has
        CannotOpen,   // the loader refused it; `detail` holds its text
        NoEntry,      // neither a dssi_descriptor nor a ladspa_descriptor function
        TooMany,      // more than the cap of descriptors
        Crashed,      // loaded alone, it died of signal `code`
        Exited,       // loaded alone, it ended with status `code` before it was done
        TimedOut,     // loaded alone, it was still busy at the time limit and was killed
        NoChild,      // no process could be started for it; `detail` says why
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

// Loads each of `paths` with dlopen in a forked worker process (no exec)
// and enumerates its descriptors there, so that a library that crashes,
// exits or hangs while loading costs its own entry only. `jobs` workers take
// library after library, so that the dependencies the libraries share
// (libstdc++, libfftw3, ...) are loaded once a worker rather than once a
// library. A library is killed with its worker `timeoutSeconds` after it was
// handed over; one whose worker dies or hangs is tried again alone in a
// fresh child before it is reported, since a library loaded before it may be
// what broke the worker. The results are in the order of `paths`. Call with
// standard output flushed: every worker inherits whatever is buffered.
std::vector<LibraryScan> scanLibraries(const std::vector<std::string>& paths, double timeoutSeconds, int jobs);

}  // namespace wrapforge
