// Writing the two files of one wrapper.
#pragma once

#include <string>

namespace wrapforge {

// Copies `source` byte for byte to `target`. A new target takes the
// source's permission bits less the umask; an existing one is truncated in
// place and keeps its mode. False on any failed open, read, write or close,
// and when fewer bytes arrive than the source holds.
bool copyFile(const std::string& source, const std::string& target);

// The configuration text that points a wrapper at descriptor `index` of
// `libraryPath`: two lines, the path quoted as given.
std::string configText(const std::string& libraryPath, int index);

// Creates or truncates `target` (read and write for everyone, less the
// umask) and writes configText into it. False on any failed open, write or
// close.
bool writeConfig(const std::string& target, const std::string& libraryPath, int index);

}  // namespace wrapforge
