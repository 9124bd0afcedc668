#include "manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace wrapforge {

namespace {

// No name that wrapforge makes holds a "/", so a line naming a file outside
// the directory cannot be one of its own.
bool isWrapperName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool readFile(const std::string& path, std::string& text) {
    // A link is never followed: the manifest says which files may go.
    const int in = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return errno == ENOENT;
    char piece[1 << 15];
    for (;;) {
        const ssize_t got = read(in, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(in);
            return got == 0;
        }
        text.append(piece, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool Manifest::load(const std::string& vstDirectory) {
    directory_ = vstDirectory;
    std::string text;
    if (!readFile(directory_ + kFileName, text)) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        const std::string name = line.substr(0, first);
        const std::string index = line.substr(second + 1);
        char* end = nullptr;
        const long value = std::strtol(index.c_str(), &end, 10);
        if (!isWrapperName(name) || index.empty() || *end != '\0' || value < 0) continue;
        earlier_[name] = {line.substr(first + 1, second - first - 1), static_cast<int>(value)};
    }
    return true;
}

void Manifest::plan(const std::string& name, const std::string& libraryPath, int index) {
    planned_[name] = {libraryPath, index};
}

bool Manifest::claim(VstDirectory& vst) {
    std::map<std::string, Entry> claimed = earlier_;
    for (const auto& [name, entry] : planned_) claimed[name] = entry;
    return store(vst, claimed);
}

bool Manifest::store(VstDirectory& vst, const std::map<std::string, Entry>& entries) {
    std::string text;
    for (const auto& [name, entry] : entries)
        text += name + "\t" + entry.libraryPath + "\t" + std::to_string(entry.index) + "\n";
    // Rewritten only when it changes, so that a run with nothing to do writes nothing.
    return vst.placeText(kFileName, text, vst.existing(kFileName)) != Placed::Failed;
}

bool Manifest::removeWrapper(const std::string& name) {
    // The .so first: a host never finds a wrapper without its .cfg.
    for (const char* extension : {".so", ".cfg"}) {
        if (unlink((directory_ + name + extension).c_str()) != 0 && errno != ENOENT) return false;
    }
    return true;
}

bool Manifest::finish(VstDirectory& vst, bool complete, std::FILE* list,
                      const std::function<bool(const std::string&)>& protectedFile) {
    if (!complete) return true;
    std::map<std::string, Entry> standing;
    for (const auto& [name, entry] : planned_) {
        if (made_.count(name) != 0) standing[name] = entry;
    }
    for (const auto& [name, entry] : earlier_) {
        if (made_.count(name) != 0) continue;
        struct stat info;
        const bool gone = lstat(entry.libraryPath.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
        // A library that crashed, hung or could not be opened this time
        // keeps its wrappers: the next run may list it again.
        if (!gone && listed_.count(entry.libraryPath) == 0) {
            standing[name] = entry;
            continue;
        }
        if (protectedFile(name + ".so") || protectedFile(name + ".cfg")) continue;
        if (!removeWrapper(name)) {
            std::printf("error: cannot remove the stale wrapper '%s%s.so'\n", directory_.c_str(), name.c_str());
            standing[name] = entry;
            continue;
        }
        std::printf("removed stale wrapper: '%s.so' (descriptor %i of '%s')\n", name.c_str(), entry.index,
                    entry.libraryPath.c_str());
        if (list != nullptr)
            std::fprintf(list, "removed\t%s\t%s\t%i\n", name.c_str(), entry.libraryPath.c_str(), entry.index);
    }
    return store(vst, standing);
}

}  // namespace wrapforge
