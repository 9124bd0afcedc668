// Directories as wrapforge keeps them: ending in "/", and absolute, since a
// wrapper must find its library from any working directory and a relative
// directory in a file URI would name a host.
#pragma once

#include <string>

namespace wrapforge {

std::string withSlash(std::string directory);
// Against the working directory; as given when that cannot be read.
std::string absolute(const std::string& directory);

}  // namespace wrapforge
