// The wrappers that wrapforge made in one VST directory:
// `<vst_directory>/.wrapforge-manifest`, one line per wrapper, its name,
// library path and descriptor index, tab-separated. It is the only licence
// to remove a file there, so a wrapper is listed before its files are
// written, and an entry leaves the list only once its files are gone.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "wrapper_files.h"

namespace wrapforge {

class Manifest {
public:
    static constexpr const char* kFileName = ".wrapforge-manifest";

    // False when a manifest is there but cannot be read.
    bool load(const std::string& vstDirectory);
    // A wrapper this run is about to write.
    void plan(const std::string& name, const std::string& libraryPath, int index);
    // Lists the planned wrappers besides the earlier ones; false when the
    // list cannot be written, and then nothing may be.
    bool claim(VstDirectory& vst);
    // A planned wrapper whose two files are in place.
    void made(const std::string& name) { made_.insert(name); }
    // A library that gave its whole list of descriptors (or showed it is no
    // LADSPA library): an earlier wrapper of it not made now is stale.
    void listed(const std::string& libraryPath) { listed_.insert(libraryPath); }

    // After a run that ended normally (`complete`): removes each earlier
    // wrapper that was not made now and whose library is gone or was
    // listed, and lists what stands. A run cut short keeps everything
    // claimed. `protectedFile` says a file name must not be removed.
    // Appends "removed" lines to `list` when given; false when the
    // manifest cannot be written.
    bool finish(VstDirectory& vst, bool complete, std::FILE* list,
                const std::function<bool(const std::string&)>& protectedFile);

private:
    struct Entry {
        std::string libraryPath;
        int index = 0;
    };
    bool store(VstDirectory& vst, const std::map<std::string, Entry>& entries);
    bool removeWrapper(const std::string& name);

    std::string directory_;
    std::map<std::string, Entry> earlier_;
    std::map<std::string, Entry> planned_;
    std::set<std::string> made_;
    std::set<std::string> listed_;
};

}  // namespace wrapforge
