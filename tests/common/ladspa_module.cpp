/*
 * Loads a LADSPA library and collects its descriptors, and separately asks dpkg which such
 * libraries a package installed. The constructor does all the loading and reports failure through
 * error_ instead of throwing. The destructor then releases whatever handle was obtained.
 */
#include "ladspa_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace kbridgecheck {

LadspaModule::LadspaModule(const std::string& path, bool keepLoaded) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    function_ = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(handle_, "ladspa_descriptor"));
    // handle_ stays set here, so the destructor still closes a library that lacks the entry point.
    if (function_ == nullptr) {
        error_ = "no ladspa_descriptor in " + path;
        return;
    }
    for (unsigned long i = 0;; ++i) {
        const LADSPA_Descriptor* d = function_(i);
        if (d == nullptr) break;
        descriptors_.push_back(d);
    }
}

LadspaModule::~LadspaModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool packageLibraries(const std::string& package, std::vector<std::string>& libraries) {
    libraries.clear();
    const std::string command = "dpkg -L '" + package + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char line[4096];
    bool any = false;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        any = true;
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        const size_t n = path.size();
        // The length test comes first because n - 3 would wrap around for shorter paths.
        const bool library = n > 3 && path.compare(n - 3, 3, ".so") == 0;
        if (library && path.find("/ladspa/") != std::string::npos) libraries.push_back(path);
    }
    const int status = pclose(pipe);
    // An installed package without LADSPA libraries still gives true, with an empty list.
    return any && status == 0;
}

}  // namespace kbridgecheck
