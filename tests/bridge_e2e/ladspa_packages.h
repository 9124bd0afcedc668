// The Debian packages whose LADSPA libraries the end-to-end tests run over.
#pragma once

#include <string>
#include <vector>

namespace bridge_e2e {

inline const std::vector<std::string>& testedPackages() {
    static const std::vector<std::string> packages = {"ladspa-sdk", "swh-plugins", "cmt", "caps",
                                                      "tap-plugins"};
    return packages;
}

}  // namespace bridge_e2e
