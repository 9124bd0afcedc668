// A DSSI GUI that follows a script instead of a user, built on liblo (the
// field's own OSC library, so that the host's codec is not tested against
// itself). Started as any DSSI GUI is: <host URL> <library> <label> <name>.
//
// Environment:
//   K_GUI_LOG     file to which it appends one line per event: "start <pid>
//                 <url> <library> <label> <name>", "recv <method> <args...>"
//                 per message it gets, "exit <how>" at the end.
//   K_GUI_SCRIPT  commands separated by ';', run in order:
//                 update                  sends /update with its own URL
//                 wait <method>           until that message came (10 s at most)
//                 control <port> <value>  /control
//                 program <bank> <prog>   /program
//                 configure <key> <value> /configure
//                 other <command>         the same, sent from another socket
//                 sleep <ms>
//                 exiting                 sends /exiting and ends
//                 die                     ends at once, saying nothing
//                 stubborn                from now on ignores /quit and SIGTERM
// After the script it runs until /quit, answers /exiting and ends.
#include <lo/lo.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex lock;
std::condition_variable changed;
std::vector<std::string> received;  // methods, in order
bool stubborn = false;
FILE* logFile = nullptr;
std::string ownPath;

void logLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    if (logFile != nullptr) {
        std::fprintf(logFile, "%s\n", line.c_str());
        std::fflush(logFile);
    }
}

int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void*) {
    std::string method = path;
    if (method.compare(0, ownPath.size(), ownPath) == 0 && method.size() > ownPath.size())
        method = method.substr(ownPath.size() + 1);
    std::ostringstream line;
    line << "recv " << method;
    for (int i = 0; i < argc; ++i) {
        // liblo's arguments sit at any multiple of four, not where its union
        // would be aligned: read through memcpy.
        const void* at = argv[i];
        int32_t whole;
        float number;
        switch (types[i]) {
        case 'i': std::memcpy(&whole, at, 4); line << ' ' << whole; break;
        case 'f': std::memcpy(&number, at, 4); line << ' ' << number; break;
        case 's': line << ' ' << static_cast<const char*>(at); break;
        default: line << " ?" << types[i]; break;
        }
    }
    logLine(line.str());
    std::lock_guard<std::mutex> guard(lock);
    received.push_back(method);
    changed.notify_all();
    return 0;
}

bool waitFor(const std::string& method, size_t& seen) {
    std::unique_lock<std::mutex> guard(lock);
    const bool found = changed.wait_for(guard, std::chrono::seconds(10), [&] {
        for (size_t i = seen; i < received.size(); ++i)
            if (received[i] == method) {
                seen = i + 1;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <osc url> <library> <label> <name>\n", argv[0]);
        return 1;
    }
    if (const char* path = std::getenv("K_GUI_LOG"))
        logFile = std::fopen(path, "a");
    signal(SIGTERM, [](int) {
        if (!stubborn)
            _exit(15);
    });
    logLine("start " + std::to_string(getpid()) + " " + argv[1] + " " + argv[2] + " " + argv[3] +
            " " + argv[4]);

    char* hostPath = lo_url_get_path(argv[1]);
    std::string base = hostPath != nullptr ? hostPath : "/";
    std::free(hostPath);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    ownPath = base;
    lo_address host = lo_address_new_from_url(argv[1]);
    // liblo sends from one socket for every address; "other" sends from a
    // server's socket of its own.
    lo_server other = lo_server_new(nullptr, nullptr);
    lo_server_thread server = lo_server_thread_new(nullptr, nullptr);
    if (host == nullptr || other == nullptr || server == nullptr)
        return 2;
    lo_server_thread_add_method(server, nullptr, nullptr, onMessage, nullptr);
    lo_server_thread_start(server);
    char* serverUrl = lo_server_thread_get_url(server);
    // The server's URL ends in "/"; the GUI listens at the host's path.
    std::string ownUrl = std::string(serverUrl) + base.substr(1);
    std::free(serverUrl);

    const auto to = [&](const std::string& method) { return base + "/" + method; };
    size_t seen = 0;
    const char* script = std::getenv("K_GUI_SCRIPT");
    for (const std::string& command : split(script != nullptr ? script : "update", ';')) {
        std::vector<std::string> words = split(command, ' ');
        lo_server from = nullptr;
        if (!words.empty() && words[0] == "other") {
            from = other;
            words.erase(words.begin());
        }
        if (words.empty())
            continue;
        const std::string& verb = words[0];
        if (verb == "update") {
            lo_send_from(host, from, LO_TT_IMMEDIATE, to("update").c_str(), "s", ownUrl.c_str());
        } else if (verb == "wait" && words.size() == 2) {
            if (!waitFor(words[1], seen)) {
                logLine("exit timeout " + words[1]);
                return 3;
            }
        } else if (verb == "control" && words.size() == 3) {
            lo_send_from(host, from, LO_TT_IMMEDIATE, to("control").c_str(), "if", std::atoi(words[1].c_str()),
                    std::strtof(words[2].c_str(), nullptr));
        } else if (verb == "program" && words.size() == 3) {
            lo_send_from(host, from, LO_TT_IMMEDIATE, to("program").c_str(), "ii", std::atoi(words[1].c_str()),
                    std::atoi(words[2].c_str()));
        } else if (verb == "configure" && words.size() == 3) {
            lo_send_from(host, from, LO_TT_IMMEDIATE, to("configure").c_str(), "ss", words[1].c_str(), words[2].c_str());
        } else if (verb == "sleep" && words.size() == 2) {
            usleep(static_cast<useconds_t>(std::atoi(words[1].c_str())) * 1000);
        } else if (verb == "exiting") {
            lo_send_from(host, from, LO_TT_IMMEDIATE, to("exiting").c_str(), "");
            logLine("exit exiting");
            return 0;
        } else if (verb == "die") {
            logLine("exit die");
            _exit(4);
        } else if (verb == "stubborn") {
            std::lock_guard<std::mutex> guard(lock);
            stubborn = true;
        } else {
            logLine("exit bad command " + command);
            return 5;
        }
    }
    for (;;) {
        if (!waitFor("quit", seen))
            continue;
        bool ignore;
        {
            std::lock_guard<std::mutex> guard(lock);
            ignore = stubborn;
        }
        if (!ignore)
            break;
    }
    lo_send(host, to("exiting").c_str(), "");
    logLine("exit quit");
    lo_server_thread_free(server);
    lo_server_free(other);
    return 0;
}
