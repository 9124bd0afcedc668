/*
 * Classifies and converts single character codes by comparing ranges, and edits texts in place by
 * moving their tail one position. Both edits measure the text first, so that the position can be
 * checked against its length.
 */
#include "char_text.h"

#include <cstdint>

int KIsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0; }

int KIsDigit(int c) { return c >= '0' && c <= '9' ? 1 : 0; }

int KIsPrint(int c) { return c >= 32 ? 1 : 0; }

int KIsSpace(int c) { return (c >= 9 && c <= 13) || c == ' ' ? 1 : 0; }

int KIsUpper(int c) { return c >= 'A' && c <= 'Z' ? 1 : 0; }

int KIsXdigit(int c) {
    return KIsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ? 1 : 0;
}

int KIsAlnum(int c) { return KIsAlpha(c) || KIsDigit(c) ? 1 : 0; }

int KToLower(int c) { return KIsUpper(c) ? c + 32 : c; }

int KToUpper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

static int textLength(const char* text) {
    int len = 0;
    while (text[len] != '\0') ++len;
    return len;
}

char* KInsertChar(char* text, int pos, char ch) {
    if (!text) return nullptr;
    int len = textLength(text);
    // Outside 0..len the shift would write before the text or past the
    // caller's one spare byte.
    if (pos < 0 || pos > len) return text;
    // Runs from the end down, terminator included, so that no character is overwritten before it
    // has moved: "ac" with b at 1 becomes "abc".
    for (int i = len + 1; i > pos; --i) text[i] = text[i - 1];
    text[pos] = ch;
    return text;
}

char* KDeleteChar(char* text, int pos) {
    if (!text) return nullptr;
    int len = textLength(text);
    if (pos < 0 || pos >= len) return text;
    // The last step copies the terminator down, which shortens the text.
    for (int i = pos; i < len; ++i) text[i] = text[i + 1];
    return text;
}

void KCreateUniqueName(char* out, const char* prefix, const void* p) {
    if (!out) return;
    static const char digits[] = "0123456789abcdef";
    char* w = out;
    if (prefix) {
        while (*prefix != '\0') *w++ = *prefix++;
    }
    // Taking the lowest four bits each time yields 0x1a3 as "3a1".
    for (uintptr_t v = reinterpret_cast<uintptr_t>(p); v != 0; v >>= 4) *w++ = digits[v & 15];
    *w = '\0';
}
