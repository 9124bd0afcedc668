#include "host_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVSTHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVSTHOST_SANITIZED 1
#endif
#endif

namespace kvsthost {
namespace {

std::string lastDlError(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? text : fallback;
}

// dlsym on a handle may also find a symbol of a dependency; "main" must be
// the plug-in's own, not the C library's or anything else's.
bool definedIn(void* handle, void* symbol) {
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
    return std::strcmp(info.dli_fname, map->l_name) == 0;
}

}  // namespace

std::shared_ptr<Library> Library::load(const std::string& path, std::string& error, Mode mode,
                                       Entry entryKind) {
    // A bare file name would make the loader search the library path; the
    // caller means a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;

#ifdef KVSTHOST_SANITIZED
    // A new namespace would load a second sanitizer runtime, which aborts.
    if (mode == Mode::Isolated) {
        error = "isolated loading is not available in a sanitizer build";
        return nullptr;
    }
#endif
    dlerror();
    void* handle = mode == Mode::Isolated ? dlmopen(LM_ID_NEWLM, file.c_str(), RTLD_NOW | RTLD_LOCAL)
                                          : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = lastDlError("cannot load plug-in file");
        return nullptr;
    }
    dlerror();
    const char* name = "VSTPluginMain";
    void* entry = dlsym(handle, name);
    std::string why = entry == nullptr ? lastDlError("symbol not found") : "";
    if (entry == nullptr && entryKind == Entry::VSTPluginMainOrMain) {
        name = "main";
        entry = dlsym(handle, name);
        if (entry != nullptr && !definedIn(handle, entry)) entry = nullptr;
    }
    if (entry == nullptr) {
        error = "no VSTPluginMain in " + path + ": " + why;
        dlclose(handle);
        return nullptr;
    }

    std::shared_ptr<Library> library(new Library);
    library->path_ = path;
    library->handle_ = handle;
    library->entry_ = reinterpret_cast<EntryProc>(entry);
    library->entryName_ = name;
    error.clear();
    return library;
}

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* Library::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace kvsthost
