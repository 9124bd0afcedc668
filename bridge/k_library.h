// KLibrary: one library opened with the dynamic loader.
#pragma once

class KLibrary {
public:
    KLibrary() {}
    // Does not unload: the owner calls unload() first.
    virtual ~KLibrary() {}
    KLibrary(const KLibrary&) = delete;
    KLibrary& operator=(const KLibrary&) = delete;

    // Lazy binding. A library still held is closed first. A null or empty
    // path fails: the loader would hand back the host program itself. Only a
    // regular file is opened; a path without a slash is taken relative to
    // the working directory, not searched for.
    virtual bool load(const char* path);
    virtual void unload();
    // Null without a library or when the symbol is missing.
    virtual void* getSymbol(const char* name);

    bool isLoaded = false;
    void* handle = nullptr;
};
