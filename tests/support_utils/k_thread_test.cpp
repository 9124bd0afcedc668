#include "k_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Polls until the condition holds; the limit only keeps a broken build from
// hanging and is far above any expected wait.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        KSleep(1);
    }
    return condition();
}

// Counts its cycles and the arguments it was given, and notes every cycle
// that began after isRunning had been cleared.
class CountingThread : public KThread {
public:
    ~CountingThread() override { stop(); }

    void on_threadFunc(void* arg) override {
        if (!isRunning.load()) lateCalls.fetch_add(1);
        lastArg.store(arg);
        calls.fetch_add(1);
    }

    std::atomic<int> calls{0};
    std::atomic<int> lateCalls{0};
    std::atomic<void*> lastArg{nullptr};
};

TEST(KThread, ConstructedIdle) {
    KThread t;
    EXPECT_FALSE(t.isRunning.load());
    EXPECT_EQ(t.interval, -1);
    EXPECT_EQ(t.threadArg, nullptr);
    EXPECT_EQ(t.threadId, pthread_t());
}

TEST(KThread, OneShotRunsOnceAndStaysStarted) {
    CountingThread t;
    int arg = 0;
    ASSERT_EQ(t.start(&arg, -1), 0);
    ASSERT_TRUE(eventually([&] { return t.calls.load() == 1; }));
    EXPECT_TRUE(t.isRunning.load());
    t.stop();
    EXPECT_FALSE(t.isRunning.load());
    // Joined: the worker is gone, so the count is final.
    EXPECT_EQ(t.calls.load(), 1);
    EXPECT_EQ(t.lastArg.load(), &arg);
}

class PeriodicThread : public testing::TestWithParam<int> {};

TEST_P(PeriodicThread, RunsUntilStoppedAndStopEndsWithinOneCycle) {
    CountingThread t;
    int arg = 0;
    ASSERT_EQ(t.start(&arg, GetParam()), 0);
    ASSERT_TRUE(eventually([&] { return t.calls.load() >= 3; }));
    EXPECT_TRUE(t.isRunning.load());
    t.stop();
    EXPECT_FALSE(t.isRunning.load());
    // At most the cycle that had passed the flag test when it was cleared.
    EXPECT_LE(t.lateCalls.load(), 1);
    const int atStop = t.calls.load();
    KSleep(3 * GetParam() + 5);
    EXPECT_EQ(t.calls.load(), atStop);
    EXPECT_EQ(t.lastArg.load(), &arg);
}

INSTANTIATE_TEST_SUITE_P(Intervals, PeriodicThread, testing::Values(0, 20, 100));

TEST(KThread, BaseWorkFunctionRunsEmpty) {
    KThread once;
    ASSERT_EQ(once.start(nullptr, -1), 0);
    once.stop();
    KThread cycles;
    ASSERT_EQ(cycles.start(nullptr, 0), 0);
    KSleep(5);
    cycles.stop();
    EXPECT_FALSE(cycles.isRunning.load());
}

TEST(KThread, RestartsWithNewArgumentAndInterval) {
    CountingThread t;
    int first = 0, second = 0;
    ASSERT_EQ(t.start(&first, -1), 0);
    t.stop();
    EXPECT_EQ(t.lastArg.load(), &first);
    ASSERT_EQ(t.start(&second, 0), 0);
    EXPECT_EQ(t.interval, 0);
    ASSERT_TRUE(eventually([&] { return t.calls.load() >= 3; }));
    t.stop();
    EXPECT_EQ(t.lastArg.load(), &second);
}

// A worker that does not exist is never joined: stopping an idle object or
// stopping twice returns at once instead of joining a stale id.
TEST(KThread, StopWithoutWorkerJoinsNothing) {
    KThread idle;
    idle.stop();
    idle.stop();
    EXPECT_FALSE(idle.isRunning.load());

    CountingThread t;
    ASSERT_EQ(t.start(nullptr, -1), 0);
    t.stop();
    t.stop();
    EXPECT_EQ(t.calls.load(), 1);
}

TEST(KThread, StartWhileWorkerUnjoinedIsRefused) {
    CountingThread t;
    int first = 0, other = 0;
    ASSERT_EQ(t.start(&first, 0), 0);
    EXPECT_EQ(t.start(&other, -1), EBUSY);
    ASSERT_TRUE(eventually([&] { return t.calls.load() >= 2; }));
    t.stop();
    EXPECT_EQ(t.lastArg.load(), &first);
    EXPECT_EQ(t.interval, 0);
}

// The base destructor stops a started object. The work goes on for a while
// after it was entered, so a destructor that did not join would return first.
TEST(KThread, DestroyingStartedThreadJoinsIt) {
    struct Progress {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };
    class SlowOnce : public KThread {
    public:
        void on_threadFunc(void* arg) override {
            auto* progress = static_cast<Progress*>(arg);
            progress->entered.store(true);
            KSleep(50);
            progress->finished.store(true);
        }
    };
    Progress progress;
    {
        SlowOnce t;
        ASSERT_EQ(t.start(&progress, -1), 0);
        ASSERT_TRUE(eventually([&] { return progress.entered.load(); }));
    }
    EXPECT_TRUE(progress.finished.load());
}

TEST(KThread, DerivedDestructorStopsPeriodicWork) {
    class Ticking : public KThread {
    public:
        explicit Ticking(std::atomic<int>* c) : count(c) {}
        ~Ticking() override { stop(); }
        void on_threadFunc(void*) override { count->fetch_add(1); }
        std::atomic<int>* count;
    };
    std::atomic<int> counter{0};
    {
        Ticking t(&counter);
        ASSERT_EQ(t.start(nullptr, 1), 0);
        ASSERT_TRUE(eventually([&] { return counter.load() >= 2; }));
    }
    const int atEnd = counter.load();
    KSleep(10);
    EXPECT_EQ(counter.load(), atEnd);
}

// A worker that stops itself only clears the flag: its loop ends after the
// current cycle, and the controlling thread's stop() still joins it.
TEST(KThread, StopFromTheWorkerEndsTheLoop) {
    class StopsItself : public KThread {
    public:
        void on_threadFunc(void*) override {
            if (calls.fetch_add(1) + 1 == 3) stop();
        }
        std::atomic<int> calls{0};
    };
    StopsItself t;
    ASSERT_EQ(t.start(nullptr, 0), 0);
    ASSERT_TRUE(eventually([&] { return !t.isRunning.load(); }));
    t.stop();
    EXPECT_EQ(t.calls.load(), 3);
}

// Thread creation is made to fail in a child process that may own no more
// processes; the object must come back idle and stop must not join.
TEST(KThread, FailedStartLeavesObjectIdle) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        const rlimit none = {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(77);
        int code = 0;
        {
            KThread t;
            int arg = 0;
            const int result = t.start(&arg, 0);
            if (result == 0) {
                t.stop();
                _exit(77);
            }
            if (t.isRunning.load()) code |= 1;
            t.stop();  // must return: there is nothing to join
            if (t.isRunning.load()) code |= 2;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "thread creation cannot be made to fail here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
