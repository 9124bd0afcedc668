// KFile: one standard I/O stream with the path and mode it was opened with.
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

class KFile {
public:
    KFile() {}
    virtual ~KFile();
    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;

    // Whether `name` can be opened for reading; true without looking when
    // this object holds an open stream. Leaves no stream open.
    virtual bool exists(const char* name);
    // Size in bytes; of the stored path when closed (0 when it cannot be
    // opened). The position of an open stream is kept.
    virtual uint32_t length();
    // Keeps both texts by pointer. A stream still open is closed first.
    virtual bool open(const char* name, const char* openMode);
    // Opens `name` for reading in binary mode only if it is a regular file;
    // opening never blocks (a FIFO or a device is refused, not waited on).
    bool openRegular(const char* name);
    virtual void close();
    // `count` items of `size` bytes; the number of whole items moved. 0 when
    // closed.
    virtual uint32_t read(void* buffer, uint32_t count, uint32_t size);
    virtual uint32_t write(void* buffer, uint32_t count, uint32_t size);

    FILE* stream = nullptr;
    const char* path = "";
    const char* mode = "";
};
