// The wrapper configuration file: beside the plug-in's own file, same path
// with the extension ".cfg". Tokens end at control characters (bytes 0 to
// 31), at spaces outside double quotes and at double quotes; bytes 128 to 255
// are ordinary, so UTF-8 paths stay whole. The token after "filename" is the
// library path, the token after "index" the descriptor index, the token after
// "effectname" the effect name, and the three after "point" a named value:
// port index, value and name. Other tokens are passed over.
//
// Loading thread only, inside on_plugin_create.
#pragma once

#include <cstdint>

#include "k_array.h"

// A larger file counts as missing.
constexpr uint32_t kMaxConfigBytes = 64 * 1024;

class KWrapperConfig {
public:
    KWrapperConfig() {}
    ~KWrapperConfig();
    KWrapperConfig(const KWrapperConfig&) = delete;
    KWrapperConfig& operator=(const KWrapperConfig&) = delete;

    // Reads the file that lies beside the library holding this code, whatever
    // the length of its path. One it cannot read is named on standard error,
    // with the reason, the first time only: a wrapper copied without its
    // .cfg otherwise loads as the empty plug-in without a word.
    void readBesideModule();
    // Reads `path` whole. A file that is missing, unreadable, empty, larger
    // than kMaxConfigBytes or not a regular file leaves the empty path and
    // index 0, and `unreadable` saying why. Opening never blocks.
    void read(const char* path);

    // Valid while this object lives: tokens point into configText.
    const char* libraryPath = "";
    int32_t descriptorIndex = 0;
    // False when the last index value lies outside the signed 32-bit range:
    // then no descriptor is meant.
    bool hasIndex = true;
    // Null when the last read took the file; else why it could not.
    const char* unreadable = nullptr;
    // Empty when the file names none.
    const char* effectName = "";
    // char*: port index, value and name of each point, three entries a
    // point, in file order; none at all when they could not all be held.
    KArray pointTokens;

    // Open only within read(); plain descriptor calls rather than a stream,
    // for fewer imported functions and no stream buffer at load.
    int configFd = -1;
    uint32_t configLength = 0;
    char* configText = nullptr;  // owned; cut into tokens in place
    KArray configTokens;         // char*, into configText, in text order

private:
    void tokenize();
    void findKeys();
    void addPoint(char* const* fields);
    bool pointsLost = false;
};

// The configuration path for a module file: its text up to the last ".",
// then ".cfg". A heap text to free(); null without memory or module path.
char* KNewConfigPath(const char* moduleFile);
