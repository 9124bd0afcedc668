/*
 * Joins a relative directory to the working directory as text alone, so ".." and symbolic links
 * stay unresolved.
 */
#include "directory_paths.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace wrapforge {

std::string withSlash(std::string directory) {
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}

std::string absolute(const std::string& directory) {
    if (!directory.empty() && directory[0] == '/') return directory;
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return directory;
        cwd.resize(cwd.size() * 2);
    }
    std::string relative = directory;
    while (relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
    // In /home/a, "." and "./" thus both give "/home/a/", without a dot left at the end.
    if (relative == ".") relative.clear();
    return withSlash(cwd.data()) + relative;
}

}  // namespace wrapforge
