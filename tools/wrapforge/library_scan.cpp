#include "library_scan.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <ladspa.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wrapforge {
namespace {

// Records from the child, in order: any number of 'D' (a descriptor), then
// one of 'O' (cannot open), 'N' (no entry), 'C' (cap reached) or 'L' (list
// complete). Each is the tag, a 32-bit index, a 32-bit length and that many
// bytes; the length UINT32_MAX marks a null label.
constexpr char kDescriptor = 'D';
constexpr char kCannotOpen = 'O';
constexpr char kNoEntry = 'N';
constexpr char kTooMany = 'C';
constexpr char kListed = 'L';
constexpr uint32_t kNullText = UINT32_MAX;
constexpr std::size_t kHeader = 1 + 4 + 4;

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

class RecordWriter {
public:
    explicit RecordWriter(int fd) : fd_(fd) {}
    void add(char tag, int32_t index, const char* text) {
        const uint32_t length = text == nullptr ? kNullText : static_cast<uint32_t>(strnlen(text, kMaxLabelBytes));
        char header[kHeader];
        header[0] = tag;
        std::memcpy(header + 1, &index, 4);
        std::memcpy(header + 5, &length, 4);
        buffer_.append(header, kHeader);
        if (text != nullptr) buffer_.append(text, length);
        if (buffer_.size() >= 1 << 15) flush();
    }
    void flush() {
        if (!writeAll(fd_, buffer_.data(), buffer_.size())) _exit(2);
        buffer_.clear();
    }

private:
    int fd_;
    std::string buffer_;
};

// The child's whole life. It never returns: _exit skips the library's
// destructors and atexit handlers, which may be as broken as its
// constructors.
[[noreturn]] void enumerateInChild(const std::string& path, int out) {
    // A killed wrapforge takes its child along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Whatever the library prints must not pass for wrapforge's own lines.
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    // A crash shows as the signal, even when a sanitizer runtime in this
    // process would catch it.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) signal(sig, SIG_DFL);

    RecordWriter records(out);
    // dlopen would block on a FIFO or a device before it can fail.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        records.add(kCannotOpen, 0, "not a regular file");
        records.flush();
        _exit(0);
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        records.add(kCannotOpen, 0, why != nullptr ? why : "unknown error");
        records.flush();
        _exit(0);
    }
    dlerror();
    void* symbol = dlsym(handle, "ladspa_descriptor");
    if (symbol == nullptr) {
        records.add(kNoEntry, 0, "");
        records.flush();
        _exit(0);
    }
    const auto descriptorAt = reinterpret_cast<LADSPA_Descriptor_Function>(symbol);
    for (int32_t index = 0;; ++index) {
        const LADSPA_Descriptor* descriptor = descriptorAt(static_cast<unsigned long>(index));
        if (descriptor == nullptr) break;
        if (index == kMaxDescriptors) {
            records.add(kTooMany, index, "");
            records.flush();
            _exit(0);
        }
        records.add(kDescriptor, index, descriptor->Label);
    }
    records.add(kListed, 0, "");
    records.flush();
    _exit(0);
}

// Takes the complete records at the front of `pending` into `scan`. True
// once the closing record has arrived.
bool takeRecords(std::string& pending, std::size_t& at, LibraryScan& scan) {
    while (pending.size() - at >= kHeader) {
        const char tag = pending[at];
        int32_t index;
        uint32_t length;
        std::memcpy(&index, pending.data() + at + 1, 4);
        std::memcpy(&length, pending.data() + at + 5, 4);
        const std::size_t body = length == kNullText ? 0 : length;
        if (pending.size() - at - kHeader < body) break;
        std::string text = pending.substr(at + kHeader, body);
        at += kHeader + body;
        switch (tag) {
            case kDescriptor:
                scan.descriptors.push_back({index, length != kNullText, std::move(text)});
                break;
            case kCannotOpen:
                scan.result = LibraryScan::Result::CannotOpen;
                scan.detail = std::move(text);
                return true;
            case kNoEntry:
                scan.result = LibraryScan::Result::NoEntry;
                return true;
            case kTooMany:
                scan.result = LibraryScan::Result::TooMany;
                return true;
            case kListed:
                scan.result = LibraryScan::Result::Listed;
                return true;
            default:
                return false;
        }
    }
    return false;
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

LibraryScan scanLibrary(const std::string& path, double timeoutSeconds) {
    LibraryScan scan;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        scan.detail = std::strerror(errno);
        return scan;
    }
    const pid_t child = fork();
    if (child < 0) {
        scan.detail = std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return scan;
    }
    if (child == 0) {
        close(ends[0]);
        enumerateInChild(path, ends[1]);
    }
    close(ends[1]);

    // Read until the closing record rather than until end of file: a process
    // the library started may hold the pipe open.
    const double deadline = now() + timeoutSeconds;
    std::string pending;
    std::size_t at = 0;
    bool done = false;
    bool timedOut = false;
    char chunk[1 << 15];
    while (!done) {
        const double left = deadline - now();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{ends[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if (ready < 0) break;
        const ssize_t got = read(ends[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(got));
        done = takeRecords(pending, at, scan);
    }
    close(ends[0]);
    int status = 0;
    // Past the closing record the child only calls _exit. Without it, the
    // child may have closed the pipe and still be busy: it gets the rest of
    // its time.
    while (!done && !timedOut) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) break;
        if (now() >= deadline) {
            timedOut = true;
            break;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (timedOut) kill(child, SIGKILL);
    if (done || timedOut) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (done) return scan;

    scan.descriptors.clear();
    if (timedOut) {
        scan.result = LibraryScan::Result::TimedOut;
    } else if (WIFSIGNALED(status)) {
        scan.result = LibraryScan::Result::Crashed;
        scan.code = WTERMSIG(status);
    } else {
        scan.result = LibraryScan::Result::Exited;
        scan.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    return scan;
}

}  // namespace wrapforge
