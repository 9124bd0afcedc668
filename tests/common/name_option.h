// "--name=value" command-line options of the bench programs' counted runs.
#pragma once

#include <cstring>
#include <string>

namespace ktest {

// True when `arg` is `name` followed by "=", with the rest in `value`.
inline bool NameOption(const char* arg, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

}  // namespace ktest
