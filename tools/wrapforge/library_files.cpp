/*
 * Tells a library from a data file by its first four bytes, without loading it or reading further.
 */
#include "library_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wrapforge {

bool mayBeSharedLibrary(int directoryFd, const char* name, const struct stat* info) {
    if (info == nullptr) return true;
    if (!S_ISREG(info->st_mode)) return false;
    // Without O_NONBLOCK this would wait for a writer if a FIFO had taken the name since `info`
    // was read.
    const int fd = openat(directoryFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    static const char kElfMagic[4] = {'\x7f', 'E', 'L', 'F'};
    char head[sizeof kElfMagic];
    ssize_t got = 0;
    do {
        got = read(fd, head, sizeof head);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got < 0) return true;
    return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kElfMagic, sizeof head) == 0;
}

}  // namespace wrapforge
