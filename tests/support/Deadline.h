#pragma once
// Time-outs for tests that wait on another thread or process: generous, so a
// loaded machine does not turn into a failure, and never asserted on.

#include <chrono>

// How long a wait that names no time-out lasts.
inline constexpr std::chrono::milliseconds kGenerousWait{10000};

// A point in time to wait until, for loops that poll() a descriptor.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_end(std::chrono::steady_clock::now() + timeout) {}

    // Milliseconds left, 0 once passed: a poll() time-out.
    int MsLeft() const;
    bool Passed() const { return MsLeft() == 0; }

private:
    std::chrono::steady_clock::time_point m_end;
};
