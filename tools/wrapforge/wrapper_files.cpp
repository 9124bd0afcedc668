#include "wrapper_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrapforge {
namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Everything after both files are open; `out` is not yet truncated.
bool copyOpen(int in, const struct stat& from, int out) {
    struct stat to;
    if (fstat(out, &to) != 0) return false;
    // Truncating the target would empty the source, and it already holds
    // the source's bytes.
    if (sameFile(from, to)) return true;
    // Truncated only now, after the check above; a device such as
    // /dev/full has nothing to truncate.
    if (S_ISREG(to.st_mode) && ftruncate(out, 0) != 0) return false;

    char buffer[1 << 16];
    off_t copied = 0;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!writeAll(out, buffer, static_cast<std::size_t>(got))) return false;
        copied += got;
    }
    return !S_ISREG(from.st_mode) || copied == from.st_size;
}

}  // namespace

bool copyFile(const std::string& source, const std::string& target) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat from;
    if (fstat(in, &from) != 0) {
        close(in);
        return false;
    }
    // The mode applies only when the file is new; the kernel takes the umask off.
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, from.st_mode & 0777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = copyOpen(in, from, out);
    ok = close(out) == 0 && ok;
    ok = close(in) == 0 && ok;
    return ok;
}

std::string configText(const std::string& libraryPath, int index) {
    return "filename \"" + libraryPath + "\"\nindex " + std::to_string(index) + "\n";
}

bool writeConfig(const std::string& target, const std::string& libraryPath, int index) {
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    const std::string text = configText(libraryPath, index);
    bool ok = writeAll(out, text.data(), text.size());
    ok = close(out) == 0 && ok;
    return ok;
}

}  // namespace wrapforge
