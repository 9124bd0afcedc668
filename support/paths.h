// Paths and the location of the plug-in's own file. Byte strings, ASCII rules,
// no locale. Buffers belong to the caller; the functions without a size take
// it on trust that the buffer holds the result. No state: any thread, as long
// as no other thread writes the same buffer.
#pragma once

#include <cstddef>

// The home directory followed by "/"; "/" when HOME is unset. The buffer
// holds kPathBufferBytes: a HOME too long for it gives the empty text, not a
// path cut short.
constexpr size_t kPathBufferBytes = 256;
char* KGetHomePath(char* buffer);

// The full path of the shared library that holds this code, as the loader
// names it; the empty text when it cannot.
char* KGetBaseFile(char* buffer);
// The same into a buffer of `size` bytes: the buffer when the whole path and
// its terminator fit, otherwise null with the buffer left the empty text.
char* KGetBaseFile(char* buffer, size_t size);
// Length of that path without its terminator; 0 when the loader cannot name it.
size_t KGetBaseFileLength();

// The directory of that library with a trailing "/"; "./" when the loader
// gives a bare file name or cannot name the library.
char* KGetBasePath(char* buffer);

// Cuts the path after its last "/" or, without one, after its last backslash.
// Null for a null path.
char* KGetPath(char* path);
// The text after the last "." of the whole path, or "NULL".
const char* KGetFileExt(const char* path);
// Cuts the path at its last "." and returns it, or returns "NULL" unchanged.
const char* KStripFileExt(char* path);
// The file name after the last "/" or, without one, the last backslash; "NULL"
// when there is neither.
const char* KStripPath(const char* path);
