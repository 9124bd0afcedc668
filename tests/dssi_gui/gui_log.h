// Reading the scripted GUI's log (scripted_gui.cpp) and the fixture's, and
// waiting for what a separate process does.
#pragma once

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace guitest {

inline std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

inline size_t countOf(const std::vector<std::string>& all, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : all)
        n += l == line;
    return n;
}

// Waits (10 s at most) until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool logHas(const std::string& path, const std::string& line, size_t times = 1) {
    return eventually([&] { return countOf(lines(path), line) >= times; });
}

// The GUI processes the log says were started, in order.
inline std::vector<pid_t> guiPids(const std::vector<std::string>& all) {
    std::vector<pid_t> pids;
    for (const std::string& l : all)
        if (l.compare(0, 6, "start ") == 0)
            pids.push_back(static_cast<pid_t>(std::stol(l.substr(6))));
    return pids;
}

// Not even a zombie of it is left.
inline bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace guitest
