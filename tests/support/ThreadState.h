#pragma once
// Whether a thread of this process sleeps in poll(), as /proc tells it: for
// tests that want a wait to be under way before they end it, without
// guessing how long getting there takes.

#include <chrono>
#include <sys/types.h>

#include "support/Deadline.h"

// True once thread tid (gettid()) of this process is blocked in poll or
// ppoll; false after timeout, or at once where /proc does not say.
bool WaitUntilInPoll(pid_t tid, std::chrono::milliseconds timeout = kGenerousWait);
