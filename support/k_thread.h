// KThread runs on_threadFunc on a POSIX thread of its own, once or in cycles
// separated by a fixed pause; KSleep is a millisecond sleep. The controlling
// thread calls start and stop; the worker thread calls on_threadFunc.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

// The nanosleep request for ms milliseconds: whole seconds only above 999, so
// a negative ms gives a negative (invalid) nanosecond count.
timespec KSleepRequest(long ms);
// 0 when the whole time elapsed; -1 when a signal cut it short (not resumed)
// or ms is negative, in which case it returns at once.
int KSleep(long ms);

class KThread {
public:
    KThread();
    // Stops a started object. A derived class whose on_threadFunc uses its own
    // members must call stop() in its own destructor, before they are gone.
    virtual ~KThread();

    KThread(const KThread&) = delete;
    KThread& operator=(const KThread&) = delete;

    // Worker thread: the work of one cycle, given threadArg.
    virtual void on_threadFunc(void* arg);

    // A negative interval runs the work once; otherwise it runs until stop(),
    // pausing interval ms after each cycle. Returns 0 or the error number of
    // the thread creation, after which the object is idle again. An object
    // whose worker has not been joined yet is refused with EBUSY.
    int start(void* arg, int intervalMs);
    // Clears isRunning and waits for the worker: at most one cycle and one
    // pause. Joins nothing when there is no unjoined worker. Called from the
    // worker itself it only clears the flag; a later stop() joins.
    void stop();

    static void* threadProc(void* object);

    // Set by start, cleared by stop; a finished one-shot run leaves it set.
    std::atomic<bool> isRunning;
    int32_t interval;
    void* threadArg;
    pthread_t threadId;

private:
    // A worker was created and not yet joined; threadId alone cannot say so.
    bool hasWorker;
};
