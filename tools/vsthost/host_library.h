// A plug-in file opened with the dynamic loader.
#pragma once

#include <memory>
#include <string>

#include "host_record.h"

namespace kvsthost {

// Owns one dlopen handle and closes it on destruction. Effects keep a
// shared_ptr to their library, so the code stays mapped while they live.
// Threads: load on the loading thread; const members from any thread.
class Library {
public:
    enum class Mode {
        // dlopen(RTLD_NOW | RTLD_LOCAL). Loading one file twice gives the
        // same image (the loader counts references): shared static data.
        Shared,
        // dlmopen into a new link-map namespace: an independent image with
        // its own static data. Refused in address or thread sanitizer
        // builds and fails when the loader runs out of namespaces (about
        // 15); `load` then reports why.
        Isolated,
    };

    enum class Entry {
        VSTPluginMain,  // the one entry point a current plug-in exports
        // Also accept the older name "main" that some Linux plug-ins (older
        // DPF builds among them) export instead; for tools facing third-party
        // plug-ins, not for tests of our own.
        VSTPluginMainOrMain,
    };

    // Null on failure, with the dlerror text (or a missing VSTPluginMain)
    // in `error`.
    static std::shared_ptr<Library> load(const std::string& path, std::string& error,
                                         Mode mode = Mode::Shared,
                                         Entry entry = Entry::VSTPluginMain);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    EntryProc entry() const { return entry_; }
    const std::string& entryName() const { return entryName_; }
    void* handle() const { return handle_; }
    // Any other exported symbol, or null.
    void* symbol(const char* name) const;

private:
    Library() = default;
    std::string path_;
    void* handle_ = nullptr;
    EntryProc entry_ = nullptr;
    std::string entryName_;
};

}  // namespace kvsthost
