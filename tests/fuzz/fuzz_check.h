// A failed check in a fuzz target: say what broke, then abort so that
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define K_FUZZ_CHECK(condition, ...)                                              \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, \
                         #condition);                                             \
            std::fprintf(stderr, __VA_ARGS__);                                    \
            std::fputc('\n', stderr);                                             \
            std::abort();                                                         \
        }                                                                         \
    } while (0)
