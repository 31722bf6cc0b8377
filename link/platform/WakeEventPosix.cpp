/*
 * Keeps the wake-up in an eventfd counter: Signal adds one to it, Clear reads it back to zero, and
 * the waits poll the descriptor for readability without reading it. A wait therefore leaves the
 * event set for others that watch the same handle.
 */
#include "WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CWakeEvent::CWakeEvent() : m_handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent() {
    if (m_handle >= 0) {
        close(m_handle);
    }
}

bool CWakeEvent::Valid() const {
    return m_handle >= 0;
}

void CWakeEvent::Signal() {
    const uint64_t one = 1;
    // The result is dropped on purpose: a non-blocking write fails with EAGAIN only when the
    // counter is full, and then the event is set already.
    if (m_handle >= 0) {
        (void)!write(m_handle, &one, sizeof one);
    }
}

void CWakeEvent::Clear() {
    // The counter is non-blocking: one read empties it, or finds it empty.
    uint64_t count = 0;
    if (m_handle >= 0) {
        (void)!read(m_handle, &count, sizeof count);
    }
}

bool CWakeEvent::Wait(int timeoutMs) const {
    pollfd fd{m_handle, POLLIN, 0}; // a negative descriptor is never ready
    int ready;
    do {
        ready = poll(&fd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (fd.revents & POLLIN) != 0;
}

bool CWakeEvent::WaitMicros(long long timeoutUs) const {
    pollfd fd{m_handle, POLLIN, 0};
    // 1500000 us becomes 1 s and 500000000 ns. For a negative time-out this value goes unused, as
    // ppoll gets nullptr instead.
    timespec limit{static_cast<time_t>(timeoutUs / 1000000),
                   static_cast<long>(timeoutUs % 1000000 * 1000)};
    int ready;
    do {
        ready = ppoll(&fd, 1, timeoutUs < 0 ? nullptr : &limit, nullptr);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (fd.revents & POLLIN) != 0;
}

int WaitForAnyWake(const WakeHandle* handles, int count, int timeoutMs) {
    constexpr int kMost = 8;
    pollfd fds[kMost];
    const int n = count < kMost ? count : kMost;
    for (int i = 0; i < n; ++i) {
        fds[i] = pollfd{handles[i], POLLIN, 0}; // a negative descriptor is never ready
    }
    int ready;
    do {
        ready = poll(fds, static_cast<nfds_t>(n), timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // The lowest index wins when several are set; after a time-out ready is 0 and the loop is
    // skipped.
    for (int i = 0; ready > 0 && i < n; ++i) {
        if ((fds[i].revents & POLLIN) != 0) {
            return i;
        }
    }
    return -1;
}
