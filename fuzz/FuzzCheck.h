#pragma once
// The harnesses' own invariant check. A broken invariant aborts, so that
// libFuzzer stops, saves the input as a crash file and reports it, just as it
// does for a sanitizer finding; the message names the check that failed.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char* check, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, check);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            FuzzCheckFailed(#condition, __FILE__, __LINE__);                                       \
        }                                                                                          \
    } while (0)
