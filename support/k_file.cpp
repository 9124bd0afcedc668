#include "k_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of an open stream, its position kept. 32-bit by contract.
uint32_t StreamLength(FILE* stream) {
    const long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint32_t>(end);
}

}  // namespace

// Not through the virtual close(): a derived class is already gone here.
KFile::~KFile() {
    if (stream != nullptr)
        std::fclose(stream);
}

bool KFile::exists(const char* name) {
    if (stream != nullptr)
        return true;
    if (name == nullptr)
        return false;
    FILE* probe = std::fopen(name, "r");
    if (probe == nullptr)
        return false;
    std::fclose(probe);
    return true;
}

uint32_t KFile::length() {
    if (stream != nullptr)
        return StreamLength(stream);
    FILE* probe = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (probe == nullptr)
        return 0;
    const uint32_t size = StreamLength(probe);
    std::fclose(probe);
    return size;
}

bool KFile::open(const char* name, const char* openMode) {
    // A second open must not lose the stream it replaces.
    close();
    path = name;
    mode = openMode;
    if (name == nullptr || openMode == nullptr)
        return false;
    stream = std::fopen(name, openMode);
    return stream != nullptr;
}

bool KFile::openRegular(const char* name) {
    close();
    path = name;
    mode = "rb";
    if (name == nullptr)
        return false;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // O_NONBLOCK means nothing to a regular file; reads stay as fread's.
    stream = ::fdopen(fd, "rb");
    if (stream == nullptr)
        ::close(fd);
    return stream != nullptr;
}

void KFile::close() {
    if (stream != nullptr)
        std::fclose(stream);
    stream = nullptr;
}

uint32_t KFile::read(void* buffer, uint32_t count, uint32_t size) {
    if (stream == nullptr || buffer == nullptr)
        return 0;
    return static_cast<uint32_t>(std::fread(buffer, size, count, stream));
}

uint32_t KFile::write(void* buffer, uint32_t count, uint32_t size) {
    if (stream == nullptr || buffer == nullptr)
        return 0;
    return static_cast<uint32_t>(std::fwrite(buffer, size, count, stream));
}
