#include "k_thread.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Sleep, RequestForMilliseconds) {
    struct Row {
        long ms;
        time_t sec;
        long nsec;
    };
    const Row rows[] = {
        {0, 0, 0},
        {1, 0, 1000000},
        {999, 0, 999000000},
        {1000, 1, 0},
        {1500, 1, 500000000},
        {123456, 123, 456000000},
        // Negative counts stay below one second and give an invalid request.
        {-5, 0, -5000000},
        {-1500, 0, -1500000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ms);
        const timespec t = KSleepRequest(r.ms);
        EXPECT_EQ(t.tv_sec, r.sec);
        EXPECT_EQ(t.tv_nsec, r.nsec);
    }
}

TEST(Sleep, ZeroSucceedsAndNegativeIsRejected) {
    EXPECT_EQ(KSleep(0), 0);
    errno = 0;
    EXPECT_EQ(KSleep(-5), -1);
    // Rejected as invalid, so it was not a sleep cut short by a signal.
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
