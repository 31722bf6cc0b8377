/*
 * Reads a thread's current system call from /proc again and again, yielding in between, until it
 * is poll or ppoll or the deadline passes.
 */
#include "support/ThreadState.h"

#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>

namespace {

// Elsewhere keeps WaitUntilInPoll looping; Unknown ends it at once with false, since waiting would
// not make /proc readable.
enum class Syscall { InPoll, Elsewhere, Unknown };

// /proc/self/task/<tid>/syscall starts with the number of the system call the
// thread is blocked in, or says "running".
Syscall Where(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(file >> first)) {
        return Syscall::Unknown;
    }
    if (first == "running") {
        return Syscall::Elsewhere;
    }
    long number = -1;
    try {
        number = std::stol(first);
    } catch (...) {
        return Syscall::Unknown;
    }
#ifdef SYS_poll
    // Some architectures have no poll system call, only ppoll, hence the #ifdef.
    if (number == SYS_poll) {
        return Syscall::InPoll;
    }
#endif
    return number == SYS_ppoll ? Syscall::InPoll : Syscall::Elsewhere;
}

} // namespace

bool WaitUntilInPoll(pid_t tid, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    for (;;) {
        const Syscall where = Where(tid);
        if (where != Syscall::Elsewhere) {
            return where == Syscall::InPoll;
        }
        if (deadline.Passed()) {
            return false;
        }
        std::this_thread::yield();
    }
}
