// A LADSPA library opened with the dynamic loader, and its descriptors.
#pragma once

#include <ladspa.h>

#include <string>
#include <vector>

namespace kbridgecheck {

// Owns one dlopen handle (lazy binding, as the bridge opens it) and closes
// it on destruction. The descriptors belong to the library and are valid
// while it is open. Loading thread.
class LadspaModule {
public:
    // Empty (ok() false, error() says why) when the library cannot be opened
    // or has no ladspa_descriptor. With `keepLoaded` the library (and what it
    // pulled in) stays mapped until the process ends, whoever closes it: the
    // leak checkers then still see memory that plug-ins keep in their static
    // data instead of reporting it lost when the library goes away.
    explicit LadspaModule(const std::string& path, bool keepLoaded = false);
    ~LadspaModule();
    LadspaModule(const LadspaModule&) = delete;
    LadspaModule& operator=(const LadspaModule&) = delete;

    bool ok() const { return function_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // Descriptors 0 .. n-1, up to the first null.
    const std::vector<const LADSPA_Descriptor*>& descriptors() const { return descriptors_; }

private:
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
    LADSPA_Descriptor_Function function_ = nullptr;
    std::vector<const LADSPA_Descriptor*> descriptors_;
};

// The LADSPA libraries a Debian package installs (its *.so files under a
// "ladspa" directory), in the order dpkg lists them. False when the package
// is not installed.
bool packageLibraries(const std::string& package, std::vector<std::string>& libraries);

}  // namespace kbridgecheck
