// What the two wrapper files can be named after and what they can hold.
#pragma once

#include <optional>
#include <string>

namespace wrapforge {

// The file name, without extension, that a descriptor label gives its
// wrapper. Labels are often URIs: every "/" and ":" becomes "_" (some host
// scanners split their requests at ":"), and so does every control
// character, so that a name never breaks a line. Nothing is returned when
// the result still names no file of its own: empty (a null label counts as
// empty), ".", "..", or so long that "<name>.cfg" passes the 255-byte limit
// of a file name.
std::optional<std::string> labelFileName(const char* label);

// Whether a library path can stand between the double quotes of the
// configuration file: the syntax has no escapes, so a double quote or a
// control character (bytes 0 to 31 and 127) would cut the path.
bool configCanHold(const std::string& path);

// `text` with every control character written as \xNN, so that a report
// about it stays on one line and sends nothing to a terminal.
std::string printable(const std::string& text);

}  // namespace wrapforge
