/*
 * Repeats the system call, moving the pointer past what each one transferred, until nothing is
 * left.
 */
#include "fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace wrapforge {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of file, a failure here because bytes are still owed; a request for 0 bytes
        // succeeds without reading.
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace wrapforge
