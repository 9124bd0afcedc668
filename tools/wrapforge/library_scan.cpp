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

#include "fd_io.h"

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
    // The library sees no descriptor of wrapforge's but the standard ones
    // and its own pipe: not the other children's pipes, not the output files.
    constexpr int kPipe = 3;
    if (out != kPipe && dup2(out, kPipe) != kPipe) _exit(2);
    close_range(kPipe + 1, ~0U, 0);
    out = kPipe;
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

// One child in flight. `pending` holds what it sent, `at` how much of that
// has been taken into `scan`.
struct Child {
    std::size_t slot = 0;
    pid_t pid = -1;
    int fd = -1;  // -1 once its pipe is closed
    double deadline = 0;
    std::string pending;
    std::size_t at = 0;
    bool done = false;  // the closing record arrived
};

bool start(const std::string& path, double timeoutSeconds, Child& child, LibraryScan& scan) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        scan.detail = std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        scan.detail = std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        enumerateInChild(path, ends[1]);
    }
    close(ends[1]);
    child.pid = pid;
    child.fd = ends[0];
    child.deadline = now() + timeoutSeconds;
    return true;
}

// The verdict once the child has ended (`status` from waitpid) or was killed.
void finish(Child& child, int status, bool timedOut, LibraryScan& scan) {
    if (child.fd >= 0) close(child.fd);
    child.fd = -1;
    if (child.done) return;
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
}

void reap(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<LibraryScan> scanLibraries(const std::vector<std::string>& paths, double timeoutSeconds, int jobs) {
    std::vector<LibraryScan> scans(paths.size());
    std::vector<Child> active;
    std::vector<pid_t> exiting;  // sent everything; only _exit is left
    std::size_t next = 0;
    char chunk[1 << 15];
    while (next < paths.size() || !active.empty()) {
        while (next < paths.size() && active.size() < static_cast<std::size_t>(jobs < 1 ? 1 : jobs)) {
            Child child;
            child.slot = next;
            if (start(paths[next], timeoutSeconds, child, scans[next])) active.push_back(std::move(child));
            ++next;
        }
        if (active.empty()) continue;

        // Read until the closing record rather than until end of file: a
        // process the library started may hold the pipe open. A child whose
        // pipe is closed without it is polled for its exit.
        double soonest = active.front().deadline;
        bool waitingForExit = false;
        std::vector<pollfd> waits;
        for (const Child& child : active) {
            soonest = child.deadline < soonest ? child.deadline : soonest;
            if (child.fd >= 0) {
                waits.push_back({child.fd, POLLIN, 0});
            } else {
                waitingForExit = true;
            }
        }
        const double left = soonest - now();
        int timeoutMs = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
        if (waitingForExit && timeoutMs > 1) timeoutMs = 1;
        if (poll(waits.data(), waits.size(), timeoutMs) < 0 && errno != EINTR) break;

        std::size_t w = 0;
        for (std::size_t i = 0; i < active.size();) {
            Child& child = active[i];
            LibraryScan& scan = scans[child.slot];
            bool ended = false;
            if (child.fd >= 0) {
                const pollfd& polled = waits[w++];
                if (polled.revents != 0) {
                    const ssize_t got = read(child.fd, chunk, sizeof chunk);
                    if (got > 0) {
                        child.pending.append(chunk, static_cast<std::size_t>(got));
                        child.done = takeRecords(child.pending, child.at, scan);
                    } else if (got == 0 || errno != EINTR) {
                        close(child.fd);
                        child.fd = -1;
                    }
                }
            }
            int status = 0;
            if (child.done) {
                finish(child, 0, false, scan);
                exiting.push_back(child.pid);
                ended = true;
            } else if (child.fd < 0 && waitpid(child.pid, &status, WNOHANG) == child.pid) {
                finish(child, status, false, scan);
                ended = true;
            } else if (now() >= child.deadline) {
                kill(child.pid, SIGKILL);
                reap(child.pid, status);
                finish(child, status, true, scan);
                ended = true;
            }
            if (ended) {
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        // Reaped when they are gone already, so that zombies do not pile up.
        for (std::size_t i = 0; i < exiting.size();) {
            int status = 0;
            if (waitpid(exiting[i], &status, WNOHANG) != 0) {
                exiting[i] = exiting.back();
                exiting.pop_back();
            } else {
                ++i;
            }
        }
    }
    for (pid_t pid : exiting) {
        int status = 0;
        reap(pid, status);
    }
    return scans;
}

}  // namespace wrapforge
