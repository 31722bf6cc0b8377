#pragma once
// How the receive loop waits between its rounds, and for how long.
//
// The loop reads what the driver holds, handles it, and then calls Wait. A
// wait ends when one of these comes:
//   - bytes in the driver (the port's own wait), unless the wait gathers;
//   - a wake-up from another thread: a stop (Wake) or a mode change (AskPass);
//   - the port opening, closing or going away (the port's wait says so);
//   - the deadline of a held, unfinished frame (JudgeAt);
//   - while the line floods with console text, the end of the gathering time.
// With none of these the wait has no time-out at all: a silent line costs no
// timer wake-up.
//
// Gathering. Each hand-over of bytes by the driver would wake the worker, and
// a console flood hands bytes over about every millisecond. While the line
// floods with text, the wait therefore lets bytes gather in the driver for at
// most kGatherLimit after the last read, watching only the wake-up, and the
// loop reads them all at once. A flood is a run of reads that all held text,
// no read more than kRunGap after the one before (or ended by a gathering
// wait), lasting at least kFloodSpan and holding at least kFloodBytes: a
// progress dot or a line of text never is one. A read that finds nothing (the
// line went quiet), a read that holds an STX, or a frame held unfinished ends
// the flood at once, so the frame it begins is read at every hand-over.
// The gathering is bounded for two reasons: an answer that arrives during a
// flood waits at most kGatherLimit more before it is read, and in that time
// the driver's 4 KiB receive queue cannot fill at any line speed up to
// 921600 bit/s (368 bytes), so no byte is lost. A line faster than that (a
// pseudo-terminal, an adapter at several Mbit/s) shows itself by a read of
// kFastRead bytes or more; the next wait then watches the port, so the queue
// never holds the line back to one queue every kGatherLimit. On Windows the
// wait's timer ticks in 15.6 ms steps, past the bound, so it does not gather
// there.
//
// The wake-up is never lost and never spins the loop: a waker sets its state
// (m_stop, the pass asked) before it signals, and the event is cleared after
// any wait that did not end for bytes, after a wake-up that was flagged, and
// after a round that read nothing. A signal that comes after a clear leaves
// the event set, and the next wait returns at once for it, to a loop that
// then sees the waker's state.
//
// Wake and AskPass may be called from any thread (Wake from a signal
// handler); everything else belongs to the worker.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/api/LinkHost.h"
#include "link/platform/WakeEvent.h"

class CReceiveWait {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFn = std::function<Clock::time_point()>;

#ifdef _WIN32
    static constexpr std::chrono::milliseconds kDefaultGather{0};
#else
    static constexpr std::chrono::milliseconds kDefaultGather{4};
#endif
    static constexpr std::chrono::microseconds kRunGap{4000};
    static constexpr std::chrono::milliseconds kFloodSpan{16};
    static constexpr uint32_t kFloodBytes = 256;
    // Half the driver's receive queue in one read: the line outruns the gathering.
    static constexpr uint32_t kFastRead = 2048;
    // A timed wait ends up to the timer's slack late (50 us for a thread of
    // normal priority on Linux); a gathering wait is that much shorter.
    static constexpr std::chrono::microseconds kTimerSlack{100};

    // What the next wait watches, and for how long (negative: no time-out).
    // The port's wait takes whole milliseconds: it rounds the time-out up.
    struct Plan {
        enum class Watch {
            Port,     // the port and the wake-up
            WakeOnly, // the wake-up only: no port, a full buffer, or gathering
        };
        Watch watch = Watch::Port;
        std::chrono::microseconds timeout{-1};
        bool gathering = false;
        bool operator==(const Plan&) const = default;
    };

    explicit CReceiveWait(ClockFn clock = {}) : m_clock(std::move(clock)) {}
    CReceiveWait(const CReceiveWait&) = delete;
    CReceiveWait& operator=(const CReceiveWait&) = delete;

    void SetClock(ClockFn clock) {
        m_clock = std::move(clock);
    }
    // Zero: never gather.
    void SetGatherLimit(std::chrono::milliseconds limit) {
        m_gatherLimit = limit;
    }

    // Any thread: the current or next wait ends at once.
    void Wake();
    // Any thread: the held bytes get a pass though nothing new was read.
    void AskPass() {
        m_passAsked.store(true);
        Wake();
    }

    // After each read of the port: count bytes came, an STX among them or not.
    void NoteRead(uint32_t count, bool stxSeen);
    // A held frame is judged at when; Forget drops the deadline.
    void JudgeAt(Clock::time_point when) {
        m_deadline = when;
    }
    void ForgetDeadline() {
        m_deadline.reset();
    }
    // True once for each pass asked, and while the deadline has come.
    bool TakePassDue();

    // True while the line floods with text and no frame is held.
    bool Flooding(bool frameHeld) const;
    // What Wait would do now. portUsable: there is a port and room to read into.
    Plan Decide(bool portUsable, bool frameHeld) const;
    // Waits as Decide says; port may be null (only the wake-up and the
    // deadline end the wait then). Returns the port's answer (1 bytes, 0 not,
    // -1 the device went away), or 0 for a wait without the port.
    int Wait(ILinkPort* port, bool frameHeld);

    WakeHandle Handle() const {
        return m_wake.Handle();
    }

private:
    Clock::time_point Now() const {
        return m_clock ? m_clock() : Clock::now();
    }
    std::chrono::microseconds DeadlineTimeout(Clock::time_point now) const;
    // mayBeWoken: the wait did not end for bytes alone.
    void Settle(bool mayBeWoken);

    ClockFn m_clock;
    std::chrono::milliseconds m_gatherLimit{kDefaultGather};
    CWakeEvent m_wake;
    std::atomic<bool> m_wakePending{false}; // set after each Signal of m_wake
    std::atomic<bool> m_passAsked{false};
    std::optional<Clock::time_point> m_deadline;

    // The run of text reads that may be a flood.
    std::optional<Clock::time_point> m_runStart;
    Clock::time_point m_lastRead{};
    uint32_t m_runBytes = 0;
    bool m_lastReadEmpty = false;
    bool m_lastReadFast = false; // the last read held kFastRead bytes or more
    bool m_gathered = false; // the last wait gathered
};
