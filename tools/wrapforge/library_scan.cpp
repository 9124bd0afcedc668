#include "library_scan.h"

#include <dlfcn.h>
#include <dssi.h>
#include <fcntl.h>
#include <ladspa.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>

#include "child_process.h"
#include "fd_io.h"

namespace wrapforge {
namespace {

// A request to a worker is a 32-bit length and that many bytes of a path.
// Records back, for each library in turn: any number of 'D' (a
// descriptor, its label; 'S' for a DSSI descriptor, by the LADSPA one it
// holds), each followed by 'M' (its Name; the index is its
// UniqueID) and 'P' (its port kinds; the index is its PortCount), then one of 'F' (not a regular file), 'O' (cannot open), 'N'
// (no entry), 'C' (cap reached) or 'L' (list complete). Each is the tag, a
// 32-bit index, a 32-bit length and that many bytes; the length UINT32_MAX
// marks a null label.
constexpr char kDescriptor = 'D';
constexpr char kDssiDescriptor = 'S';
constexpr char kNotAFile = 'F';
constexpr char kCannotOpen = 'O';
constexpr char kNoEntry = 'N';
constexpr char kTooMany = 'C';
constexpr char kListed = 'L';
constexpr char kName = 'M';
constexpr char kPorts = 'P';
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

// Loads one library and lists its descriptors, the closing record last.
// Nothing is ever closed: dlclose would run the library's destructors.
void enumerate(const std::string& path, RecordWriter& records) {
    // dlopen would block on a FIFO or a device before it can fail.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        records.add(kNotAFile, 0, "");
        return;
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        records.add(kCannotOpen, 0, why != nullptr ? why : "unknown error");
        return;
    }
    dlerror();
    const auto dssiAt = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(handle, "dssi_descriptor"));
    const auto ladspaAt = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(handle, "ladspa_descriptor"));
    if (dssiAt == nullptr && ladspaAt == nullptr) {
        records.add(kNoEntry, 0, "");
        return;
    }
    for (int32_t index = 0;; ++index) {
        const LADSPA_Descriptor* descriptor = nullptr;
        if (dssiAt != nullptr) {
            const DSSI_Descriptor* d = dssiAt(static_cast<unsigned long>(index));
            if (d == nullptr) break;
            descriptor = d->LADSPA_Plugin;
        } else {
            descriptor = ladspaAt(static_cast<unsigned long>(index));
            if (descriptor == nullptr) break;
        }
        if (index == kMaxDescriptors) {
            records.add(kTooMany, index, "");
            return;
        }
        const char tag = dssiAt != nullptr ? kDssiDescriptor : kDescriptor;
        // A DSSI descriptor without a LADSPA one has no label to be named by.
        if (descriptor == nullptr) {
            records.add(tag, index, nullptr);
            records.add(kName, 0, nullptr);
            records.add(kPorts, 0, "");
            continue;
        }
        records.add(tag, index, descriptor->Label);
        records.add(kName, static_cast<int32_t>(descriptor->UniqueID), descriptor->Name);
        std::string kinds;
        const unsigned long ports = descriptor->PortCount;
        for (unsigned long i = 0; descriptor->PortDescriptors != nullptr && i < ports && i < kMaxLabelBytes; ++i) {
            const LADSPA_PortDescriptor kind = descriptor->PortDescriptors[i];
            kinds += LADSPA_IS_PORT_CONTROL(kind) && LADSPA_IS_PORT_INPUT(kind) ? 'c' : '-';
        }
        records.add(kPorts, static_cast<int32_t>(ports > INT32_MAX ? INT32_MAX : ports), kinds.c_str());
    }
    records.add(kListed, 0, "");
}

// A worker's whole life: library after library from `channel` until
// wrapforge closes it. It never returns: _exit skips the libraries'
// destructors and atexit handlers, which may be as broken as their
// constructors.
[[noreturn]] void serve(int channel, pid_t parent) {
    // A killed wrapforge takes its workers along; one that died before this
    // line took effect left a worker nobody would kill.
    dieWithParent(parent);
    // Whatever a library prints must not pass for wrapforge's own lines.
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    // The libraries see no descriptor of wrapforge's but the standard ones
    // and their worker's own channel: not the other workers', not the output
    // files.
    constexpr int kChannel = 3;
    if (channel != kChannel && dup2(channel, kChannel) != kChannel) _exit(2);
    close_range(kChannel + 1, ~0U, 0);
    // A crash shows as the signal, even when a sanitizer runtime in this
    // process would catch it.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        signal(sig, SIG_DFL);

    RecordWriter records(kChannel);
    std::string path;
    for (;;) {
        uint32_t length = 0;
        if (!readAll(kChannel, reinterpret_cast<char*>(&length), sizeof length)) _exit(0);
        path.resize(length);
        if (!readAll(kChannel, path.data(), length)) _exit(0);
        enumerate(path, records);
        records.flush();
    }
}

// Takes the complete records at the front of `pending` into `scan`. The
// closing record's tag once it has arrived, 0 before.
char takeRecords(const std::string& pending, std::size_t& at, LibraryScan& scan) {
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
            case kDssiDescriptor:
                scan.descriptors.emplace_back();
                scan.descriptors.back().index = index;
                scan.descriptors.back().dssi = tag == kDssiDescriptor;
                scan.descriptors.back().hasLabel = length != kNullText;
                scan.descriptors.back().label = std::move(text);
                break;
            case kName:
                if (scan.descriptors.empty()) return 0;
                scan.descriptors.back().uniqueId = static_cast<uint32_t>(index);
                scan.descriptors.back().hasName = length != kNullText;
                scan.descriptors.back().name = std::move(text);
                break;
            case kPorts:
                if (scan.descriptors.empty()) return 0;
                scan.descriptors.back().portCount = static_cast<uint32_t>(index);
                scan.descriptors.back().portKinds = std::move(text);
                break;
            case kNotAFile:
                scan.result = LibraryScan::Result::CannotOpen;
                scan.detail = "not a regular file";
                return tag;
            case kCannotOpen:
                scan.result = LibraryScan::Result::CannotOpen;
                scan.detail = std::move(text);
                return tag;
            case kNoEntry: scan.result = LibraryScan::Result::NoEntry; return tag;
            case kTooMany: scan.result = LibraryScan::Result::TooMany; return tag;
            case kListed: scan.result = LibraryScan::Result::Listed; return tag;
            default: return 0;
        }
    }
    return 0;
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL: a worker that is gone must not take wrapforge along.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void reap(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// One worker process, or none (pid -1). Between two polls every live
// worker is busy with the library `slot`, which it must finish by
// `deadline`. `pending` holds what arrived for it, `at` how much of that has been
// taken into its scan.
struct Worker {
    pid_t pid = -1;
    int fd = -1;             // -1 once its channel is closed
    bool singleUse = false;  // given one library, then its channel shut
    int handed = 0;
    bool busy = false;
    std::size_t slot = 0;
    double deadline = 0;
    std::string pending;
    std::size_t at = 0;
    int polled = -1;  // its entry in this round's poll, -1 for none
};

class Pool {
public:
    Pool(const std::vector<std::string>& paths, double timeoutSeconds, int jobs)
        : paths_(paths),
          scans_(paths.size()),
          timeout_(timeoutSeconds),
          workers_(
              std::min<std::size_t>(static_cast<std::size_t>(jobs < 1 ? 1 : jobs), paths.size())) {}

    std::vector<LibraryScan> run() {
        std::vector<pollfd> waits;
        char chunk[1 << 15];
        for (;;) {
            handOut();
            waits.clear();
            bool any = false;
            double soonest = 0;
            bool waitingForExit = false;
            for (Worker& worker : workers_) {
                worker.polled = -1;
                if (worker.pid < 0) continue;
                soonest = any ? std::min(soonest, worker.deadline) : worker.deadline;
                any = true;
                if (worker.fd >= 0) {
                    worker.polled = static_cast<int>(waits.size());
                    waits.push_back({worker.fd, POLLIN, 0});
                } else {
                    waitingForExit = true;
                }
            }
            if (!any) break;
            // Read until the closing record rather than until end of file: a
            // process a library started may hold the channel open. A worker
            // whose channel is closed without it is polled for its exit.
            const double left = soonest - now();
            int timeoutMs = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
            if (waitingForExit && timeoutMs > 1) timeoutMs = 1;
            if (poll(waits.data(), waits.size(), timeoutMs) < 0 && errno != EINTR) break;

            for (Worker& worker : workers_) {
                if (worker.pid < 0) continue;
                if (worker.polled >= 0 &&
                    waits[static_cast<std::size_t>(worker.polled)].revents != 0) {
                    const ssize_t got = read(worker.fd, chunk, sizeof chunk);
                    if (got > 0) {
                        worker.pending.append(chunk, static_cast<std::size_t>(got));
                        const char closing =
                            takeRecords(worker.pending, worker.at, scans_[worker.slot]);
                        if (closing != 0) {
                            finished(worker, closing);
                            continue;
                        }
                    } else if (got == 0 || errno != EINTR) {
                        close(worker.fd);
                        worker.fd = -1;
                    }
                }
                int status = 0;
                if (worker.fd < 0 && waitpid(worker.pid, &status, WNOHANG) == worker.pid) {
                    lost(worker, status, false);
                } else if (now() >= worker.deadline) {
                    kill(worker.pid, SIGKILL);
                    reap(worker.pid, status);
                    lost(worker, status, true);
                }
            }
            reapExited(false);
        }
        for (Worker& worker : workers_) {
            if (worker.pid < 0) continue;
            int status = 0;
            kill(worker.pid, SIGKILL);
            reap(worker.pid, status);
            empty(worker);
        }
        reapExited(true);
        return std::move(scans_);
    }

private:
    // Fills every worker that has nothing in flight: a library to retry goes
    // to a fresh single-use child, the next one to a pool worker, a new one
    // where the last has gone. A pool worker with nothing left is sent home.
    void handOut() {
        for (Worker& worker : workers_) {
            if (worker.pid >= 0 && !worker.singleUse && !worker.busy) {
                if (next_ < paths_.size()) {
                    hand(worker, next_++);
                    continue;
                }
                retire(worker);
            }
            while (worker.pid < 0 && (!retries_.empty() || next_ < paths_.size())) {
                const bool retry = !retries_.empty();
                const std::size_t slot = retry ? retries_.front() : next_;
                if (retry) {
                    retries_.pop_front();
                } else {
                    ++next_;
                }
                if (spawn(worker, retry, scans_[slot])) hand(worker, slot);
            }
        }
    }

    bool spawn(Worker& worker, bool singleUse, LibraryScan& scan) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            scan.detail = std::strerror(errno);
            return false;
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            scan.detail = std::strerror(errno);
            close(ends[0]);
            close(ends[1]);
            return false;
        }
        if (pid == 0) {
            close(ends[0]);
            serve(ends[1], parent);
        }
        close(ends[1]);
        worker.pid = pid;
        worker.fd = ends[0];
        worker.singleUse = singleUse;
        worker.handed = 0;
        return true;
    }

    // The time limit runs from here. A worker that is gone already shows as
    // a closed channel, and the library as lost with it.
    void hand(Worker& worker, std::size_t slot) {
        const std::string& path = paths_[slot];
        const auto length = static_cast<uint32_t>(path.size());
        std::string request(reinterpret_cast<const char*>(&length), sizeof length);
        request += path;
        if (sendAll(worker.fd, request.data(), request.size()) && worker.singleUse)
            shutdown(worker.fd, SHUT_WR);
        worker.busy = true;
        worker.slot = slot;
        ++worker.handed;
        worker.deadline = now() + timeout_;
        worker.pending.clear();
        worker.at = 0;
    }

    // Its channel closed, it reads the end of file and leaves by _exit.
    void retire(Worker& worker) {
        exited_.push_back(worker.pid);
        empty(worker);
    }

    void empty(Worker& worker) {
        if (worker.fd >= 0) close(worker.fd);
        worker = Worker{};
    }

    void finished(Worker& worker, char closing) {
        // A loader that refuses a library in a worker may be refusing what
        // the libraries before it left behind (static TLS used up, say).
        if (closing == kCannotOpen && !worker.singleUse && worker.handed > 1) {
            scans_[worker.slot] = LibraryScan{};
            retries_.push_back(worker.slot);
        }
        if (worker.singleUse) {
            retire(worker);
        } else {
            worker.busy = false;
        }
    }

    // The worker ended (`status` from waitpid) or was killed with a library
    // in flight. A library loaded before in the same worker may be what
    // broke it, so only a failure alone counts against this one.
    void lost(Worker& worker, int status, bool timedOut) {
        LibraryScan& scan = scans_[worker.slot];
        scan = LibraryScan{};
        if (!worker.singleUse && worker.handed > 1) {
            retries_.push_back(worker.slot);
        } else if (timedOut) {
            scan.result = LibraryScan::Result::TimedOut;
        } else if (WIFSIGNALED(status)) {
            scan.result = LibraryScan::Result::Crashed;
            scan.code = WTERMSIG(status);
        } else {
            scan.result = LibraryScan::Result::Exited;
            scan.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        }
        empty(worker);
    }

    // Sent home or done; only _exit is left. Reaped once gone, so that
    // zombies do not pile up.
    void reapExited(bool wait) {
        for (std::size_t i = 0; i < exited_.size();) {
            int status = 0;
            if (wait) {
                reap(exited_[i], status);
            } else if (waitpid(exited_[i], &status, WNOHANG) == 0) {
                ++i;
                continue;
            }
            exited_[i] = exited_.back();
            exited_.pop_back();
        }
    }

    const std::vector<std::string>& paths_;
    std::vector<LibraryScan> scans_;
    double timeout_;
    std::vector<Worker> workers_;
    std::deque<std::size_t> retries_;
    std::vector<pid_t> exited_;
    std::size_t next_ = 0;
};

}  // namespace

std::vector<LibraryScan> scanLibraries(const std::vector<std::string>& paths, double timeoutSeconds,
                                       int jobs) {
    return Pool(paths, timeoutSeconds, jobs).run();
}

}  // namespace wrapforge
