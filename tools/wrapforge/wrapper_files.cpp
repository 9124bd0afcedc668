#include "wrapper_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fd_io.h"

namespace wrapforge {
namespace {

// In the kernel, and on file systems that share extents without copying
// data at all; read/write where it is not available.
bool copyBinary(const WrapperBinary& binary, int out) {
    const std::string& bytes = binary.bytes();
    off_t from = 0;
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t copied = copy_file_range(binary.fd(), &from, out, nullptr, left, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) {
            if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
                errno != EBADF && errno != EPERM)
                return false;
            // Whatever was copied stays; the rest comes from memory.
            const std::size_t done = static_cast<std::size_t>(from);
            if (lseek(out, static_cast<off_t>(done), SEEK_SET) < 0) return false;
            return writeAll(out, bytes.data() + done, bytes.size() - done);
        }
        left -= static_cast<std::size_t>(copied);
    }
    return true;
}

}  // namespace

WrapperBinary::~WrapperBinary() {
    if (fd_ >= 0) close(fd_);
}

bool WrapperBinary::load(const std::string& path) {
    const auto failed = [&](const char* why) {
        error_ = "cannot read the wrapper binary '" + path + "': " + why;
        return false;
    };
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return failed(std::strerror(errno));
    struct stat info;
    if (fstat(fd_, &info) != 0) return failed(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    mode_ = info.st_mode & 0777;
    bytes_.resize(static_cast<std::size_t>(info.st_size));
    if (!readAll(fd_, bytes_.data(), bytes_.size())) return failed(std::strerror(errno));
    // Grown since the size was taken: not the file that was measured.
    char extra;
    return read(fd_, &extra, 1) == 0 || failed("it changed while it was read");
}

VstDirectory::VstDirectory(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) openError_ = errno;
}

const char* VstDirectory::error() const {
    if (fd_ < 0) return std::strerror(openError_);
    return error_ == 0 ? "unknown error" : std::strerror(error_);
}

int makeDirectories(const std::string& path) {
    // Each parent, then the directory itself: "/a/b/" makes "/a", then "/a/b".
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string step = path.substr(0, end);
        if (!step.empty() && mkdir(step.c_str(), 0777) != 0) {
            const int error = errno;
            struct stat info;
            if (error != EEXIST) return error;
            if (stat(step.c_str(), &info) != 0) return errno;
            if (!S_ISDIR(info.st_mode)) return ENOTDIR;
        }
        if (end == std::string::npos) return 0;
    }
}

VstDirectory::~VstDirectory() {
    if (fd_ >= 0) close(fd_);
}

Existing VstDirectory::existing(const std::string& name) const {
    Existing now;
    struct stat info;
    if (fd_ < 0 || fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return now;
    now.present = true;
    now.regular = S_ISREG(info.st_mode);
    now.device = info.st_dev;
    now.inode = info.st_ino;
    now.mode = info.st_mode & 0777;
    return now;
}

bool VstDirectory::holds(const std::string& name, const std::string& bytes, const Existing& now) {
    if (!now.regular) return false;
    const int in = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info;
    bool same = fstat(in, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<std::size_t>(info.st_size) == bytes.size();
    // In pieces that stay in the cache; a file cut short meanwhile, or grown,
    // shows as a short read or an extra byte.
    std::size_t at = 0;
    char piece[1 << 15];
    while (same && at < bytes.size()) {
        const ssize_t got = pread(in, piece, sizeof piece, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        const std::size_t want = std::min(sizeof piece, bytes.size() - at);
        same = got == static_cast<ssize_t>(want) && std::memcmp(piece, bytes.data() + at, want) == 0;
        at += want;
    }
    if (same) same = pread(in, piece, 1, static_cast<off_t>(at)) == 0;
    close(in);
    return same;
}

template <class Fill>
bool VstDirectory::replace(const std::string& name, mode_t newMode, const Existing& now, Fill fill) {
    if (fd_ < 0) return false;
    error_ = 0;
    // The first failure's errno, before cleaning up can change it.
    const auto failed = [this] {
        if (error_ == 0) error_ = errno;
        return false;
    };
    char temporary[64];
    std::snprintf(temporary, sizeof temporary, ".wrapforge-%ld-%u.tmp", static_cast<long>(getpid()), serial_++);

    // First an unnamed file that gets a name only once it is whole, so that
    // a kill during the write leaves nothing behind; where the file system
    // or /proc cannot do that, a named one.
    for (const bool unnamed : {true, false}) {
        const int out = unnamed ? openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newMode)
                                : openat(fd_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newMode);
        if (out < 0) {
            if (unnamed) continue;
            return failed();
        }
        bool ok = ((!now.regular || fchmod(out, now.mode) == 0) && fill(out)) || failed();
        bool named = !unnamed;
        if (ok && unnamed) {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", out);
            // Nothing to replace: the file appears whole under its own name
            // (or not at all, should something take the name meanwhile).
            if (!now.present && linkat(AT_FDCWD, self, fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return close(out) == 0;
            named = linkat(AT_FDCWD, self, fd_, temporary, AT_SYMLINK_FOLLOW) == 0;
            if (!named) {
                close(out);
                continue;
            }
        }
        ok = (close(out) == 0 || failed()) && ok;
        ok = ok && (renameat(fd_, temporary, fd_, name.c_str()) == 0 || failed());
        if (!ok && named) unlinkat(fd_, temporary, 0);
        return ok;
    }
    return failed();
}

Placed VstDirectory::placeCopy(const std::string& name, const WrapperBinary& binary, const Existing& now) {
    if (holds(name, binary.bytes(), now)) return Placed::Unchanged;
    const bool ok = replace(name, binary.mode(), now, [&](int out) { return copyBinary(binary, out); });
    return ok ? Placed::Written : Placed::Failed;
}

Placed VstDirectory::placeText(const std::string& name, const std::string& text, const Existing& now) {
    if (holds(name, text, now)) return Placed::Unchanged;
    const bool ok = replace(name, 0666, now, [&](int out) { return writeAll(out, text.data(), text.size()); });
    return ok ? Placed::Written : Placed::Failed;
}

std::string configText(const std::string& libraryPath, int index) {
    return "filename \"" + libraryPath + "\"\nindex " + std::to_string(index) + "\n";
}

}  // namespace wrapforge
