#pragma once
// The port's two eventfd counters: one wakes an operation that Close is
// waiting for, the other wakes WaitForInput when the port opens or closes.

#include <cstdint>
#include <unistd.h>

// Makes the eventfd readable; a negative descriptor is ignored.
inline void SignalEvent(int eventFd) {
    const uint64_t one = 1;
    if (eventFd >= 0) {
        (void)!write(eventFd, &one, sizeof one);
    }
}

// Empties the (non-blocking) eventfd; a negative descriptor is ignored.
inline void DrainEvent(int eventFd) {
    uint64_t count = 0;
    if (eventFd >= 0) {
        (void)!read(eventFd, &count, sizeof count);
    }
}
