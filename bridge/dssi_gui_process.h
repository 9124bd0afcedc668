// A DSSI GUI as the separate process it is: started with its four
// arguments (no shell), watched without waiting, and ended at close. One
// thread drives it, the GUI link's.
#pragma once

#include <sys/types.h>

class KGuiProcess {
public:
    KGuiProcess() {}
    ~KGuiProcess() { end(0); }
    KGuiProcess(const KGuiProcess&) = delete;
    KGuiProcess& operator=(const KGuiProcess&) = delete;

    // Starts `path` with `arguments` (null-terminated, the program's name
    // first), inheriting the environment but no descriptor beyond the
    // standard three, no blocked or caught signal. False when it could not.
    // One started before must have been ended.
    bool start(const char* path, char* const* arguments);
    // Whether it still runs; an ended one is reaped here. A host that reaps
    // children itself leaves nothing to reap, and the GUI counts as gone.
    bool running();
    // Waits at most `graceMs` for it to end by itself, then terminates it,
    // and reaps it: nothing of it is left. Every wait is bounded.
    void end(int graceMs);

private:
    // Waits at most `ms` for the end; true when it ended (and was reaped).
    bool endsWithin(int ms);
    pid_t pid = 0;
};
