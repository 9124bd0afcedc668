// The wrapper configuration file: beside the plug-in's own file, same path
// with the extension ".cfg". Tokens end at control characters (bytes 0 to
// 31), at spaces outside double quotes and at double quotes; bytes 128 to 255
// are ordinary, so UTF-8 paths stay whole. The token after "filename" is the
// library path, the token after "index" the descriptor index, the token after
// "effectname" the effect name, the token after "format" the plug-in
// interface ("dssi" for a DSSI descriptor; anything else, or none, is
// LADSPA), and the three after "point" a named value: port index, value and
// name. Other tokens are passed over. Two double quotes in a row are an
// empty value for "effectname" and "point", and nothing at all for the
// other keys.
//
// Loading thread only, inside on_plugin_create.
#pragma once

#include <cstdint>

#include "k_array.h"

// Of a larger file only the lines that end within this many bytes are read
// (wrapforge writes none larger).
constexpr uint32_t kMaxConfigBytes = 64 * 1024;

class KWrapperConfig {
public:
    KWrapperConfig() {}
    ~KWrapperConfig();
    KWrapperConfig(const KWrapperConfig&) = delete;
    KWrapperConfig& operator=(const KWrapperConfig&) = delete;

    // Reads the file that lies beside the library holding this code, whatever
    // the length of its path. One it cannot read, or reads only in part, is
    // named on standard error, with the reason, the first time only: a
    // wrapper copied without its .cfg otherwise loads as the empty plug-in
    // without a word.
    void readBesideModule();
    // Reads `path`. A file that is missing, unreadable, empty or not a
    // regular file leaves the empty path and index 0, and `unreadable`
    // saying why; of one larger than kMaxConfigBytes only the lines within
    // the limit are read, and `cut` says so. Opening never blocks.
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
    // The index counts the library's DSSI descriptors, not its LADSPA ones.
    bool isDssi = false;
    // char*: port index, value and name of each point, three entries a
    // point, in file order; none at all when they could not all be held.
    KArray pointTokens;
    // The file went on past kMaxConfigBytes.
    bool cut = false;

    // Open only within read(); plain descriptor calls rather than a stream,
    // for fewer imported functions and no stream buffer at load.
    int configFd = -1;
    uint32_t configLength = 0;
    char* configText = nullptr;  // owned; cut into tokens in place
    KArray configTokens;         // char*, into configText, in text order; "" for a pair of quotes

private:
    void tokenize();
    void findKeys();
    // The first token from `j` on that is not empty, or `count`.
    uint32_t nextWord(uint32_t j) const;
    void addPoint(char* const* fields);
    bool pointsLost = false;
};

// The configuration path for a module file: its text up to the last ".",
// then ".cfg". A heap text to free(); null without memory or module path.
char* KNewConfigPath(const char* moduleFile);
