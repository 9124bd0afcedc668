// wrapforge ladspa_directory vst_directory wrapper_binary
//
// For every descriptor of every library in ladspa_directory, writes a copy
// of wrapper_binary and the configuration file that points the copy at that
// descriptor into vst_directory. Progress and errors go to standard output,
// the usage text to standard error.
//
// Exit status: 0 when the directory was scanned to its end, 1 for a wrong
// argument count, 254 when a wrapper file cannot be written (the run stops
// there), 255 when ladspa_directory cannot be opened.

#include <dirent.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "wrapper_files.h"
#include "wrapper_names.h"

namespace {

using wrapforge::configCanHold;
using wrapforge::copyFile;
using wrapforge::labelFileName;
using wrapforge::printable;
using wrapforge::writeConfig;

constexpr int kStatusUsage = 1;
constexpr int kStatusWriteFailed = 254;
constexpr int kStatusNoDirectory = 255;

// Paths are plain concatenations: both directories carry their final "/".
struct Run {
    std::string ladspaDirectory;
    std::string vstDirectory;
    std::string wrapperBinary;
};

// False when a wrapper file could not be written.
bool wrapDescriptor(const Run& run, const std::string& libraryPath, int index, const char* label) {
    const std::optional<std::string> name = labelFileName(label);
    if (!name) {
        std::printf("error: descriptor %i of '%s' has a label that is no file name, skipped\n", index,
                    libraryPath.c_str());
        return true;
    }
    std::printf("creating wrapper: filename '%s' index %i -> '%s.so'\n", libraryPath.c_str(), index,
                name->c_str());
    const std::string base = run.vstDirectory + *name;
    if (!copyFile(run.wrapperBinary, base + ".so")) {
        std::printf("error creating %s%s.so\n", run.vstDirectory.c_str(), name->c_str());
        return false;
    }
    if (!writeConfig(base + ".cfg", libraryPath, index)) {
        std::printf("error while creating %s%s.cfg\n", run.vstDirectory.c_str(), name->c_str());
        return false;
    }
    return true;
}

// False when a wrapper file could not be written. The library stays loaded
// until the program ends.
bool wrapLibrary(const Run& run, const char* entryName) {
    const std::string libraryPath = run.ladspaDirectory + entryName;
    if (!configCanHold(libraryPath)) {
        std::printf("error: library path '%s' holds a double quote or a control character, skipped\n",
                    printable(libraryPath).c_str());
        return true;
    }

    void* handle = dlopen(libraryPath.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::printf("error: couldn't open '%s'\n", libraryPath.c_str());
        std::printf("(%s)\n", why != nullptr ? why : "unknown error");
        return true;
    }
    dlerror();
    void* symbol = dlsym(handle, "ladspa_descriptor");
    if (symbol == nullptr) {
        std::printf("error: 'ladspa_descriptor' function not found\n");
        return true;
    }
    const auto descriptorAt = reinterpret_cast<LADSPA_Descriptor_Function>(symbol);

    for (int index = 0; index < INT_MAX; ++index) {
        const LADSPA_Descriptor* descriptor = descriptorAt(static_cast<unsigned long>(index));
        if (descriptor == nullptr) break;
        if (!wrapDescriptor(run, libraryPath, index, descriptor->Label)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: wrapforge ladspa_directory vst_directory wrapper_binary\n", stderr);
        return kStatusUsage;
    }
    const Run run{argv[1], argv[2], argv[3]};
    // Plug-in code runs inside this process; should it crash, every line
    // printed before is already out.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    DIR* directory = opendir(run.ladspaDirectory.c_str());
    if (directory == nullptr) {
        std::fputs("error opening directory", stdout);
        return kStatusNoDirectory;
    }
    // Directory order, unsorted; names starting with "." (".", "..", hidden
    // files) are passed over, everything else is tried as a library.
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        if (!wrapLibrary(run, entry->d_name)) {
            closedir(directory);
            return kStatusWriteFailed;
        }
    }
    closedir(directory);
    return 0;
}
