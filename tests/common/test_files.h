// Files and directories for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "temp_dir.h"

namespace kbridgetest {

// The two lines wrapforge writes: the library path in double quotes, then
// the descriptor index in decimal.
inline std::string wrapperConfig(const std::string& library, long index) {
    return "filename \"" + library + "\"\nindex " + std::to_string(index) + "\n";
}

// The same for a DSSI plug-in, which the wrapper is told to load as one.
inline std::string dssiWrapperConfig(const std::string& library, long index) {
    return wrapperConfig(library, index) + "format dssi\n";
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Named for the bridge: a crashing fuzzer's leftovers are recognisable.
class TempDir : public ktest::TempDir {
public:
    TempDir() : ktest::TempDir("kbridge") {}
};

}  // namespace kbridgetest
