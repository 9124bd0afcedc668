// Where a DSSI plug-in's GUI lives, as DSSI hosts look for it: in the
// directory named after the library (its file name without ".so") beside
// the library, a program named `<label>_<anything>`, else one named
// `<library name>_<anything>`. Request thread (it reads a directory).
#pragma once

#include <cstddef>

// The GUI's path in `out` (of `size` bytes), true when there is one: a
// regular, executable file. Of several, the first name in byte order, so
// that the same GUI opens every time.
bool KFindDssiGui(const char* libraryPath, const char* label, char* out, size_t size);
