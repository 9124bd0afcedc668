#include "k_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

// The loader opens a FIFO or a device as readily as a library, and a FIFO
// blocks it (and the host's scan) for ever.
bool IsRegularFile(const char* path) {
    struct stat status;
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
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
    if (std::strchr(path, '/') == nullptr) {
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
