/*
 * Three string helpers share one test for control characters: the first replaces them, the second
 * refuses them and the third escapes them.
 */
#include "wrapper_names.h"

#include <climits>
#include <cstdio>

namespace wrapforge {
namespace {

// Without the cast, bytes from 128 up, as in UTF-8 text, would be negative where char is signed
// and count as control characters.
bool isControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

// The longest base name whose ".so" and ".cfg" files both fit NAME_MAX.
constexpr std::size_t kMaxBaseName = NAME_MAX - 4;

}  // namespace

std::optional<std::string> labelFileName(const char* label) {
    std::string name = label != nullptr ? label : "";
    for (char& c : name) {
        if (c == '/' || c == ':' || isControl(c)) c = '_';
    }
    // Replacement is one byte for one, so the length is still the label's own.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxBaseName) return std::nullopt;
    return name;
}

bool configCanHold(const std::string& path) {
    for (char c : path) {
        if (c == '"' || isControl(c)) return false;
    }
    return true;
}

std::string printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (isControl(c)) {
            // Four characters and the terminating null: a newline gives \x0a.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace wrapforge
