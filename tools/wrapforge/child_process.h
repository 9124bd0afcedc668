// For a forked child that must not outlive the process that forked it.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace wrapforge {

// Killed when `parent` ends; ended at once when it has ended already
// (before the request took effect), so that no child is left nobody waits for.
inline void dieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(2);
}

}  // namespace wrapforge
