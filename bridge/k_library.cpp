#include "k_library.h"

#include <dlfcn.h>

bool KLibrary::load(const char* path) {
    unload();
    if (path == nullptr || path[0] == '\0')
        return false;
    handle = dlopen(path, RTLD_LAZY);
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
