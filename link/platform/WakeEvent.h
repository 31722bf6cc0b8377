#pragma once
// A wake-up that one thread sets and another thread's wait watches: an
// eventfd on Linux, a manual-reset event on Windows. The link engine owns one
// for its stops and mode changes and hands its handle to the port's wait, so
// that the engine itself never names a descriptor or a Win32 handle. It stays set until
// Clear, so a Signal that comes before the wait is never lost, and a waiter
// that finds it set must Clear it (or the next wait returns at once).
//
// Any thread may call Signal, Clear and Wait; the object must outlive every
// wait that watches it. On Linux Signal is one write(2), so a signal handler
// may call it.

#ifdef _WIN32
using WakeHandle = void*; // a Win32 event HANDLE; nullptr when none
inline constexpr WakeHandle kNoWake = nullptr;
#else
using WakeHandle = int; // an eventfd; -1 when none
inline constexpr WakeHandle kNoWake = -1;
#endif

class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // False when the system had no event to give; Signal and Clear then do
    // nothing and a wait on it only ends by its other causes.
    bool Valid() const;
    // Sets the event; setting it again while set changes nothing.
    void Signal();
    // Unsets it.
    void Clear();
    // Waits until the event is set (leaving it set) or timeoutMs passes
    // (-1: no time-out). True when it is set; false at once when invalid and
    // timeoutMs is 0, else after the time-out.
    bool Wait(int timeoutMs) const;
    // The same to the microsecond (negative: no time-out) where the system
    // can (Linux); on Windows the time-out is rounded up to whole milliseconds.
    bool WaitMicros(long long timeoutUs) const;
    // What a platform wait watches: readable (POLLIN) or signalled while set.
    WakeHandle Handle() const { return m_handle; }

private:
    WakeHandle m_handle;
};

// Waits until one of count handles is set (none is cleared) or timeoutMs
// passes (-1: no time-out). Returns the index of the first one set, or -1 on
// the time-out. kNoWake entries are never set; with none but those, only the
// time passes.
int WaitForAnyWake(const WakeHandle* handles, int count, int timeoutMs);
