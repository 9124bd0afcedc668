#include "k_thread.h"

#include <cerrno>

timespec KSleepRequest(long ms) {
    timespec request;
    if (ms > 999) {
        request.tv_sec = time_t(ms / 1000);
        request.tv_nsec = (ms - long(request.tv_sec) * 1000) * 1000000L;
    } else {
        request.tv_sec = 0;
        request.tv_nsec = ms * 1000000L;
    }
    return request;
}

int KSleep(long ms) {
    const timespec request = KSleepRequest(ms);
    timespec remaining;
    return nanosleep(&request, &remaining);
}

KThread::KThread()
    : isRunning(false), interval(-1), threadArg(nullptr), threadId(), hasWorker(false) {}

KThread::~KThread() {
    // Also covers a worker that cleared the flag itself and still needs a join.
    if (isRunning.load() || hasWorker) stop();
}

void KThread::on_threadFunc(void*) {}

int KThread::start(void* arg, int intervalMs) {
    // A second worker would race with the first over the fields and leak it.
    if (hasWorker) return EBUSY;
    interval = intervalMs;
    threadArg = arg;
    isRunning.store(true);
    // Everything the worker may read is written before it exists.
    hasWorker = true;
    const int result = pthread_create(&threadId, nullptr, &KThread::threadProc, this);
    if (result != 0) {
        isRunning.store(false);
        hasWorker = false;
        threadId = pthread_t();
    }
    return result;
}

void KThread::stop() {
    isRunning.store(false);
    if (!hasWorker) return;
    // Joining itself would never return.
    if (pthread_equal(threadId, pthread_self())) return;
    pthread_join(threadId, nullptr);
    hasWorker = false;
    threadId = pthread_t();
}

void* KThread::threadProc(void* object) {
    KThread* self = static_cast<KThread*>(object);
    if (!self) return nullptr;
    if (self->interval < 0) {
        self->on_threadFunc(self->threadArg);
        return nullptr;
    }
    while (self->isRunning.load()) {
        self->on_threadFunc(self->threadArg);
        KSleep(self->interval);
    }
    return nullptr;
}
