// Bounded copies for buffers whose size the host does not pass, built on
// char_text.h's KCopyText. Each reads the source no further than the bytes
// it writes, so an unterminated or long source never sends the copy across
// unrelated memory. A cut never falls inside a UTF-8 character: hosts show
// the bytes as text.
#pragma once

#include <cstddef>

#include "char_text.h"

// As KCopyText, then zero bytes up to the size-th: the whole field is written.
inline void KCopyTextPadded(char* dest, size_t size, const char* source) {
    for (size_t n = KCopyText(dest, size, source) + 1; n < size; ++n) dest[n] = '\0';
}

// `source` cut so that `suffix` still fits whole, then `suffix` and a
// terminator, all within `size` bytes (size above the suffix length).
inline void KCopyTextWithSuffix(char* dest, size_t size, const char* source, const char* suffix) {
    size_t suffixLength = 0;
    while (suffix[suffixLength] != '\0') ++suffixLength;
    const size_t n = KCopyText(dest, size - suffixLength, source);
    KCopyText(dest + n, suffixLength + 1, suffix);
}

// True when the `size` bytes of `buffer` begin with exactly `text` and its
// terminator. Reads nothing beyond `size`, terminated or not.
inline bool KTextEquals(const char* buffer, size_t size, const char* text) {
    size_t n = 0;
    for (; n < size; ++n) {
        if (buffer[n] != text[n]) return false;
        if (text[n] == '\0') return true;
    }
    return false;
}
