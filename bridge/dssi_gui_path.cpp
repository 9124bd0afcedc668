/*
 * Turns a library's path into the directory beside it that holds its GUIs, and searches that
 * directory twice: first by the plug-in's label, then by the library's name. A candidate must
 * match by name and be a program that can be run.
 */
#include "dssi_gui_path.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether `name` is `prefix` followed by "_" (a name without it is no GUI
// of this plug-in, only one that shares the start of its name).
bool NamesGuiOf(const char* name, const char* prefix, size_t length) {
    return length > 0 && std::strncmp(name, prefix, length) == 0 && name[length] == '_';
}

bool Join(char* out, size_t size, const char* directory, const char* name) {
    const size_t a = std::strlen(directory), b = std::strlen(name);
    // The two extra bytes are the "/" and the terminator.
    if (a + 1 + b + 1 > size)
        return false;
    std::memcpy(out, directory, a + 1);
    out[a] = '/';
    std::memcpy(out + a + 1, name, b + 1);
    return true;
}

bool IsProgram(const char* path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program counts as one.
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// The first program in `directory` (by name) whose name starts with
// `prefix` and "_".
bool FindIn(const char* directory, const char* prefix, size_t length, char* out, size_t size) {
    DIR* dir = opendir(directory);
    if (dir == nullptr)
        return false;
    // As long as any entry's name, terminator included.
    char best[sizeof(dirent::d_name)] = {};
    char candidate[4096];
    for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!NamesGuiOf(name, prefix, length))
            continue;
        // Comparing names first spares the file checks for entries that could not win.
        if (best[0] != '\0' && std::strcmp(name, best) >= 0)
            continue;
        // A name becomes the best only once its file has passed, so a directory or a plain data
        // file never hides a later program.
        if (Join(candidate, sizeof candidate, directory, name) && IsProgram(candidate))
            std::strcpy(best, name);
    }
    closedir(dir);
    return best[0] != '\0' && Join(out, size, directory, best);
}

}  // namespace

bool KFindDssiGui(const char* libraryPath, const char* label, char* out, size_t size) {
    if (libraryPath == nullptr || label == nullptr || out == nullptr || size == 0)
        return false;
    const char* slash = std::strrchr(libraryPath, '/');
    const char* file = slash != nullptr ? slash + 1 : libraryPath;
    size_t baseLength = std::strlen(file);
    // A file named just ".so" keeps its name, as the directory's name would otherwise be empty.
    if (baseLength > 3 && std::strcmp(file + baseLength - 3, ".so") == 0)
        baseLength -= 3;
    // "/usr/lib/dssi/amp.so" gives length 13 and the directory "/usr/lib/dssi/amp"; "amp.so" gives
    // "./amp", and "/amp.so", with length 0, gives "/amp".
    const size_t directoryLength = slash != nullptr ? static_cast<size_t>(slash - libraryPath) : 1;
    char directory[4096];
    if (directoryLength + 1 + baseLength + 1 > sizeof directory || baseLength == 0)
        return false;
    if (slash != nullptr)
        std::memcpy(directory, libraryPath, directoryLength);
    else
        directory[0] = '.';
    directory[directoryLength] = '/';
    std::memcpy(directory + directoryLength + 1, file, baseLength);
    directory[directoryLength + 1 + baseLength] = '\0';
    // An empty label matches nothing in FindIn, so the library's name then decides.
    return FindIn(directory, label, std::strlen(label), out, size) ||
           FindIn(directory, file, baseLength, out, size);
}
