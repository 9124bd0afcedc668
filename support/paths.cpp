#include "paths.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

// Returned where a path lacks what was looked for; callers never write to it.
const char kNoResult[] = "NULL";

// Constant texts inside this library's own image: asking the loader which
// object holds them names the library, never the host program.
const char kBaseFileAnchor[] = "KGetBaseFile";
const char kBasePathAnchor[] = "KGetBasePath";

const char* LoaderFileName(const void* anchor) {
    Dl_info info;
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    return info.dli_fname;
}

// strrchr, here so that a plug-in built from this imports one function fewer.
const char* LastOf(const char* text, char c) {
    const char* last = nullptr;
    for (; *text != '\0'; ++text) {
        if (*text == c)
            last = text;
    }
    return last;
}

// The last "/" anywhere, or failing that the last backslash.
const char* LastSeparator(const char* path) {
    const char* slash = LastOf(path, '/');
    return slash != nullptr ? slash : LastOf(path, '\\');
}

}  // namespace

char* KGetHomePath(char* buffer) {
    buffer[0] = '\0';
    const char* home = std::getenv("HOME");
    const size_t length = home != nullptr ? std::strlen(home) : 0;
    // Room for the "/" and the terminator.
    if (length + 2 > kPathBufferBytes)
        return buffer;
    std::memcpy(buffer, home != nullptr ? home : "", length);
    buffer[length] = '/';
    buffer[length + 1] = '\0';
    return buffer;
}

char* KGetBaseFile(char* buffer) {
    buffer[0] = '\0';
    if (const char* name = LoaderFileName(kBaseFileAnchor))
        std::strcpy(buffer, name);
    return buffer;
}

char* KGetBaseFile(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return nullptr;
    buffer[0] = '\0';
    const char* name = LoaderFileName(kBaseFileAnchor);
    if (name == nullptr)
        return buffer;
    const size_t length = std::strlen(name);
    if (length >= size)
        return nullptr;
    std::memcpy(buffer, name, length + 1);
    return buffer;
}

size_t KGetBaseFileLength() {
    const char* name = LoaderFileName(kBaseFileAnchor);
    return name != nullptr ? std::strlen(name) : 0;
}

char* KGetBasePath(char* buffer) {
    const char* name = LoaderFileName(kBasePathAnchor);
    const char* slash = name != nullptr ? LastOf(name, '/') : nullptr;
    if (slash == nullptr) {
        std::strcpy(buffer, "./");
        return buffer;
    }
    const size_t length = static_cast<size_t>(slash - name) + 1;
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return buffer;
}

char* KGetPath(char* path) {
    if (path == nullptr)
        return nullptr;
    if (const char* separator = LastSeparator(path))
        path[separator - path + 1] = '\0';
    return path;
}

const char* KGetFileExt(const char* path) {
    if (path == nullptr)
        return kNoResult;
    const char* dot = LastOf(path, '.');
    return dot != nullptr ? dot + 1 : kNoResult;
}

const char* KStripFileExt(char* path) {
    if (path == nullptr)
        return kNoResult;
    char* dot = const_cast<char*>(LastOf(path, '.'));
    if (dot == nullptr)
        return kNoResult;
    *dot = '\0';
    return path;
}

const char* KStripPath(const char* path) {
    if (path == nullptr)
        return kNoResult;
    const char* separator = LastSeparator(path);
    return separator != nullptr ? separator + 1 : kNoResult;
}
