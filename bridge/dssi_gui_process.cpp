#include "dssi_gui_process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "k_thread.h"

bool KGuiProcess::start(const char* path, char* const* arguments) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    // The host's descriptors (its sound devices, its sockets) are none of
    // the GUI's business, nor are the signals the host's thread blocks or
    // handles.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                 posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                 posix_spawnattr_setflags(&attributes,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t child = 0;
    ready = ready && posix_spawn(&child, path, &actions, &attributes, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    pid = ready ? child : 0;
    return ready;
}

bool KGuiProcess::running() {
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t result;
    do
        result = waitpid(pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return true;
    // Reaped now, or by the host (ECHILD): either way it is gone, and the
    // number may be another process's from now on.
    pid = 0;
    return false;
}

bool KGuiProcess::endsWithin(int ms) {
    for (int waited = 0;; waited += 10) {
        if (!running())
            return true;
        if (waited >= ms)
            return false;
        KSleep(10);
    }
}

void KGuiProcess::end(int graceMs) {
    if (endsWithin(graceMs))
        return;
    // Still our unreaped child (running() said so), so the number is its own.
    kill(pid, SIGTERM);
    if (endsWithin(200))
        return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = 0;
}
