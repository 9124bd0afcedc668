#include "k_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The loader opens a FIFO or a device as readily as a library, and a FIFO
// blocks it (and the host's scan) for ever.
// Through a descriptor rather than stat(): the config reader imports these
// calls already, so the plug-in imports one function fewer. O_NONBLOCK keeps
// the open itself from waiting on a FIFO.
bool IsRegularFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

bool HasSlash(const char* path) {
    for (; *path != '\0'; ++path) {
        if (*path == '/')
            return true;
    }
    return false;
}

}  // namespace

bool KLibrary::load(const char* path) {
    unload();
    if (path == nullptr || path[0] == '\0')
        return false;
    // A name without a slash would send the loader searching its own
    // directories, where the check below does not look; the configuration
    // means a file relative to the working directory.
    char* local = nullptr;
    if (!HasSlash(path)) {
        const size_t length = std::strlen(path);
        local = static_cast<char*>(std::malloc(length + 3));
        if (local == nullptr)
            return false;
        std::memcpy(local, "./", 2);
        std::memcpy(local + 2, path, length + 1);
        path = local;
    }
    if (IsRegularFile(path))
        handle = dlopen(path, RTLD_LAZY);
    std::free(local);
    isLoaded = handle != nullptr;
    return isLoaded;
}

void KLibrary::unload() {
    if (!isLoaded || handle == nullptr)
        return;
    dlclose(handle);
    isLoaded = false;
    handle = nullptr;
}

void* KLibrary::getSymbol(const char* name) {
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle, name);
}
