// Character classes, case changes, bounded copies and one-character edits on
// caller-owned, zero-terminated texts. ASCII only, independent of the
// locale; no state and no allocation, so any thread may call them.
#pragma once

#include <cstddef>

// strcmp's test for equality, inline: plug-in code that calls this instead
// imports one function fewer, and so loads faster. (No such strlen: the
// compiler turns its loop back into a call.)
inline bool KTextSame(const char* a, const char* b) {
    size_t n = 0;
    while (a[n] == b[n]) {
        if (a[n] == '\0')
            return true;
        ++n;
    }
    return false;
}

// The first `kept` bytes of a text that was cut there, less a UTF-8
// character the cut left incomplete: the length to keep. Reads only those
// bytes; bytes that are no UTF-8 sequence are kept as they are.
inline size_t KUtf8Cut(const char* text, size_t kept) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t back = 1; back <= 3 && back <= kept; ++back) {
        const unsigned char c = bytes[kept - back];
        if ((c & 0xC0) == 0x80)
            continue;
        const size_t length = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        return length > back ? kept - back : kept;
    }
    return kept;
}

// Writes at most size - 1 characters of `source` and a terminator into
// `dest` (size at least 1), fewer where the cut would split a character. A
// null source counts as the empty text. Reads the source no further than
// it writes. Returns the number written.
inline size_t KCopyText(char* dest, size_t size, const char* source) {
    size_t n = 0;
    if (source != nullptr) {
        while (n + 1 < size && source[n] != '\0') {
            dest[n] = source[n];
            ++n;
        }
        // Full: the source may go on, and its last character with it.
        if (n + 1 == size)
            n = KUtf8Cut(dest, n);
    }
    dest[n] = '\0';
    return n;
}

// Class tests answer 1 or 0. A negative code belongs to no class; codes above
// 127 are printable and nothing else.
int KIsAlpha(int c);
int KIsDigit(int c);
int KIsPrint(int c);
int KIsSpace(int c);
int KIsUpper(int c);
int KIsXdigit(int c);
int KIsAlnum(int c);

// Only the ASCII letters change; every other code comes back as it was.
int KToLower(int c);
int KToUpper(int c);

// Inserts ch before position pos (pos == length appends); the buffer needs
// room for one more character. A position outside 0..length leaves the text
// as it was. Returns text, null for a null text.
char* KInsertChar(char* text, int pos, char ch);
// Removes the character at pos; a position outside 0..length-1 leaves the
// text as it was. Returns text, null for a null text.
char* KDeleteChar(char* text, int pos);

// out = prefix followed by the pointer's hexadecimal digits, least
// significant first and without leading zeros (none at all for null).
// out needs room for the prefix, 16 digits and the terminator.
void KCreateUniqueName(char* out, const char* prefix, const void* p);
