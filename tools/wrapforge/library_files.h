// Which entries of a LADSPA directory are worth loading: packages put
// data files and directories there beside their libraries (rubberband's
// .cat file, blop's blop_files/), and loading those only gives errors.
#pragma once

#include <sys/stat.h>

namespace wrapforge {

// False only for an entry known to be no shared library: no regular file,
// or one that does not start with the ELF magic. Anything that cannot be
// checked is tried, so that the loader's reason gets reported. `info` is
// the entry's fstatat result (followed links), null when that failed.
bool mayBeSharedLibrary(int directoryFd, const char* name, const struct stat* info);

}  // namespace wrapforge
