#include "k_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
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

// What the library links stays loaded when the library goes: some
// dependencies cannot be loaded twice in one process (FluidSynth-DSSI's
// libinstpatch registers GLib types, GLib is never unloaded, and loading it
// again hangs the host, or its scanner, in the next open). The plug-in's own
// library still goes, so its own state starts afresh.
void KeepDependencies(void* handle) {
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr)
        return;
    // The loader relocates the dynamic section's addresses in place, except
    // where it keeps that section read-only.
    const auto address = [map](ElfW(Addr) a) { return a < map->l_addr ? a + map->l_addr : a; };
    const char* strings = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_STRTAB)
            // The loader gives addresses as integers.
            strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr));  // NOLINT(performance-no-int-to-ptr)
    if (strings == nullptr)
        return;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag != DT_NEEDED)
            continue;
        // Found among those loaded by its soname; never loaded here.
        if (void* dependency = dlopen(strings + d->d_un.d_val, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(dependency);
    }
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
    KeepDependencies(handle);
    dlclose(handle);
    isLoaded = false;
    handle = nullptr;
}

void* KLibrary::getSymbol(const char* name) {
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle, name);
}
