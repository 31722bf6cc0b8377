#pragma once
// Who may open, close and use a port's device, and when: the bookkeeping
// that every platform's port shares. One opening or closing at a time; an
// Open that overlaps another waits for it and takes its outcome, since two
// openings would race for the device and the loser must not touch the
// winner's. A Close waits for an opening under way, so that a Close that
// follows a Connect closes what that Connect opened, and then for every
// operation that holds the device.
//
// The gate keeps no lock of its own: every call is made holding the lock of
// the owner's mutex (the one that guards the device), and the waits release
// it while they wait. The owner does the opening and closing itself, outside
// or inside that lock as it needs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class COpenGate {
public:
    enum class Entry {
        Open,       // the caller opens the device, then calls EndOpen
        IsOpen,     // the device is open already, or the opening waited for opened it
        OpenFailed, // the opening waited for failed: the caller returns that outcome
        Unwanted,   // wanted no longer holds: nothing is opened
    };
    using Lock = std::unique_lock<std::mutex>;

    // Waits until no opening or closing is under way, and says what the
    // caller does. wanted (when given) is read then, in the same hold of the
    // lock that starts an opening: see WaitForOpening.
    Entry BeginOpen(Lock& lock, const std::atomic<bool>* wanted = nullptr);
    // After Entry::Open: whether the device opened. Wakes those who wait.
    void EndOpen(bool opened);

    // Waits until no opening or closing is under way. False when there is
    // no device to close, or generation (nonzero) names an earlier opening
    // than the one open now (a port that closes itself must not close a
    // later opening). True: the device is closing; BeginUse refuses from now
    // on, and the caller wakes the operations, calls WaitUnused, closes the
    // device and calls EndClose.
    bool BeginClose(Lock& lock, uint64_t generation);
    // Waits until no operation holds the device.
    void WaitUnused(Lock& lock);
    void EndClose();
    // Waits until no opening is under way. A caller that clears an opener's
    // wanted flag and then calls this knows that no opening starts after.
    void WaitForOpening(Lock& lock);

    // Registers an operation on the open device: true when there is one and
    // it is not closing. Each true is ended with exactly one EndUse; a use
    // never ended would keep every later Close waiting.
    bool BeginUse();
    void EndUse();

    bool HasDevice() const { return m_haveDevice; }
    // Which opening of the device is open (counts successful openings).
    uint64_t Generation() const { return m_generation; }

private:
    std::condition_variable m_idle;
    int m_busy = 0;                // operations holding the device
    bool m_haveDevice = false;     // a device is open and this gate's owner must close it
    bool m_closing = false;        // a close waits for the operations to end
    bool m_opening = false;        // an opening is under way (outside the lock)
    uint64_t m_openAttempts = 0;   // openings tried, and whether the
    bool m_lastOpenFailed = false; // last failed: what an Open that waited returns
    uint64_t m_generation = 0;
};
