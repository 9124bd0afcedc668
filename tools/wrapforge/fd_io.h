// Whole reads and writes on a file descriptor: the system calls may move
// less than asked, or be interrupted by a signal (a child ending).
#pragma once

#include <cstddef>

namespace wrapforge {

// False on an error or, for readAll, an end before `size` bytes.
bool writeAll(int fd, const char* data, std::size_t size);
bool readAll(int fd, char* data, std::size_t size);

}  // namespace wrapforge
