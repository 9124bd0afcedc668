#include "wrapper_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char_text.h"
#include "number_text.h"
#include "paths.h"

namespace {

const char kConfigExtension[] = ".cfg";
static_assert(kMaxConfigBytes == 64 * 1024, "the message names the limit");

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }

// As KStringToInt reads it, but false for a number outside the signed 32-bit
// range, which KStringToInt would take modulo 2^32.
bool IndexInRange(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10u + static_cast<uint64_t>(*p - '0');
        if (v > limit)
            return false;
    }
    return true;
}

// Up to `size` bytes, fewer only at the end of the file or on an error
// (which ends the read, as it ends fread).
uint32_t ReadFully(int fd, char* buffer, uint32_t size) {
    uint32_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    return got;
}

}  // namespace

char* KNewConfigPath(const char* moduleFile) {
    if (moduleFile == nullptr)
        return nullptr;
    const size_t length = std::strlen(moduleFile);
    char* path = static_cast<char*>(std::malloc(length + sizeof kConfigExtension));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, moduleFile, length + 1);
    KStripFileExt(path);
    std::memcpy(path + std::strlen(path), kConfigExtension, sizeof kConfigExtension);
    return path;
}

KWrapperConfig::~KWrapperConfig() { std::free(configText); }

void KWrapperConfig::readBesideModule() {
    const size_t length = KGetBaseFileLength();
    char* moduleFile = static_cast<char*>(std::malloc(length + 1));
    char* configPath = nullptr;
    if (moduleFile != nullptr && KGetBaseFile(moduleFile, length + 1) != nullptr)
        configPath = KNewConfigPath(moduleFile);
    std::free(moduleFile);
    read(configPath);
    // Every wrapper is a file of its own, so this is once per wrapper while
    // the host keeps it loaded, however many instances it makes.
    static std::atomic<bool> told{false};
    const char* shown = configPath != nullptr ? configPath : "<file>.cfg";
    if ((unreadable != nullptr || cut) && !told.exchange(true, std::memory_order_relaxed)) {
        if (unreadable != nullptr)
            std::fprintf(stderr, "bridgeplug: cannot read the configuration '%s' (%s): the plug-in presents nothing\n",
                         shown, unreadable);
        else
            std::fprintf(stderr, "bridgeplug: the configuration '%s' is larger than 64 KiB: only its lines within them are read\n",
                         shown);
    }
    std::free(configPath);
}

void KWrapperConfig::read(const char* path) {
    std::free(configText);
    configText = nullptr;
    configLength = 0;
    configTokens.clear();
    libraryPath = "";
    descriptorIndex = 0;
    hasIndex = true;
    effectName = "";
    pointTokens.clear();
    pointsLost = false;
    unreadable = nullptr;
    cut = false;

    if (path == nullptr) {
        unreadable = "the plug-in's own file is unknown";
        return;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    configFd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (configFd < 0) {
        unreadable = std::strerror(errno);
        return;
    }
    struct stat status;
    char* text = nullptr;
    uint32_t got = 0;
    if (::fstat(configFd, &status) != 0)
        unreadable = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        unreadable = "not a regular file";
    else if (status.st_size == 0)
        unreadable = "empty";
    if (unreadable == nullptr) {
        const uint32_t size = status.st_size > off_t{kMaxConfigBytes}
                                  ? kMaxConfigBytes
                                  : static_cast<uint32_t>(status.st_size);
        text = static_cast<char*>(std::malloc(size_t{size} + 1));
        if (text == nullptr) {
            unreadable = "out of memory";
        } else {
            got = ReadFully(configFd, text, size);
            // Larger than the limit, or grown past the size it gave.
            char extra;
            cut = ReadFully(configFd, &extra, 1) != 0;
        }
    }
    ::close(configFd);
    configFd = -1;
    if (text == nullptr)
        return;

    // A line the limit cuts is no line: half a path or half a name.
    if (cut)
        while (got > 0 && text[got - 1] != '\n')
            --got;
    text[got] = '\0';
    configText = text;
    configLength = static_cast<uint32_t>(std::strlen(text));
    if (configLength == 0)
        return;
    tokenize();
    findKeys();
}

void KWrapperConfig::tokenize() {
    bool quoted = false;
    bool inToken = false;
    for (uint32_t i = 0; i < configLength; ++i) {
        char& c = configText[i];
        const bool quote = c == '"';
        char* start = nullptr;
        if (quote || IsControl(c) || (c == ' ' && !quoted)) {
            c = '\0';
            inToken = false;
            // Two quotes in a row: an empty text, where a value may be empty.
            if (quote && !quoted && i + 1 < configLength && configText[i + 1] == '"') {
                configText[++i] = '\0';
                start = &c;
            } else if (quote) {
                quoted = !quoted;
            }
        } else if (!inToken) {
            inToken = true;
            start = &c;
        }
        if (start != nullptr && !configTokens.append(start)) {
            // Without every token the keys cannot be told from their values.
            configTokens.clear();
            return;
        }
    }
}

void KWrapperConfig::addPoint(char* const* fields) {
    if (pointsLost)
        return;
    for (int i = 0; i < 3; ++i) {
        if (!pointTokens.append(fields[i])) {
            // A part of the list could shift the fields of every later point.
            pointTokens.clear();
            pointsLost = true;
            return;
        }
    }
}

uint32_t KWrapperConfig::nextWord(uint32_t j) const {
    const char* const* tokens = reinterpret_cast<const char* const*>(configTokens.items);
    while (j < configTokens.count && tokens[j][0] == '\0')
        ++j;
    return j;
}

void KWrapperConfig::findKeys() {
    const uint32_t count = configTokens.count;
    char** tokens = reinterpret_cast<char**>(configTokens.items);
    // A key that is the last token has no value and is ignored.
    for (uint32_t j = 0; j + 1 < count;) {
        const bool path = KTextSame(tokens[j], "filename");
        const bool format = KTextSame(tokens[j], "format");
        if (path || format || KTextSame(tokens[j], "index")) {
            // For these an empty pair of quotes is no value at all.
            const uint32_t v = nextWord(j + 1);
            if (v == count)
                break;
            if (path) {
                libraryPath = tokens[v];
            } else if (format) {
                isDssi = KTextSame(tokens[v], "dssi");
            } else {
                descriptorIndex = KStringToInt(tokens[v]);
                hasIndex = IndexInRange(tokens[v]);
            }
            j = v + 1;
        } else if (KTextSame(tokens[j], "effectname")) {
            effectName = tokens[j + 1];
            j += 2;
        } else if (KTextSame(tokens[j], "point") && j + 3 < count) {
            // A name such as "index" must not pass for a key.
            addPoint(tokens + j + 1);
            j += 4;
        } else {
            j += 1;
        }
    }
}
