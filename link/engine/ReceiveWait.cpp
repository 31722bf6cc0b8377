#include "ReceiveWait.h"

#include <algorithm>

// The flag is set after the signal, so a clear that misses the flag leaves
// the event set, and the next wait ends at once for it (see Settle).
void CReceiveWait::Wake() {
    if (m_wake.Valid()) {
        m_wake.Signal();
        m_wakePending.store(true);
    }
}

void CReceiveWait::NoteRead(uint32_t count, bool stxSeen) {
    const Clock::time_point now = Now();
    m_lastReadEmpty = count == 0;
    m_lastReadFast = count >= kFastRead;
    if (count == 0 || stxSeen) {
        m_runStart.reset(); // quiet, or a frame begins: every hand-over is read at once
        m_lastRead = now;
        return;
    }
    // After a gathering wait the gap is the wait's own; the bytes it found
    // show that the line did not go quiet.
    const bool goesOn = m_runStart && (m_gathered || now - m_lastRead <= kRunGap);
    if (!goesOn) {
        m_runStart = now;
        m_runBytes = 0;
    }
    m_runBytes = count > UINT32_MAX - m_runBytes ? UINT32_MAX : m_runBytes + count;
    m_lastRead = now;
}

bool CReceiveWait::TakePassDue() {
    const bool asked = m_passAsked.exchange(false);
    return asked || (m_deadline && Now() >= *m_deadline);
}

bool CReceiveWait::Flooding(bool frameHeld) const {
    return m_gatherLimit.count() > 0 && !frameHeld && !m_lastReadFast && m_runStart &&
           m_lastRead - *m_runStart >= kFloodSpan && m_runBytes >= kFloodBytes;
}

std::chrono::microseconds CReceiveWait::DeadlineTimeout(Clock::time_point now) const {
    using std::chrono::microseconds;
    if (!m_deadline) {
        return microseconds(-1);
    }
    const auto left = std::chrono::ceil<microseconds>(*m_deadline - now);
    return std::clamp(left, microseconds(0), microseconds(std::chrono::minutes(1)));
}

CReceiveWait::Plan CReceiveWait::Decide(bool portUsable, bool frameHeld) const {
    using std::chrono::microseconds;
    const Clock::time_point now = Now();
    const microseconds deadline = DeadlineTimeout(now);
    if (!portUsable) {
        return {Plan::Watch::WakeOnly, deadline, false};
    }
    if (!Flooding(frameHeld)) {
        return {Plan::Watch::Port, deadline, false};
    }
    // Less the timer's slack, so that the next read comes within the limit.
    const auto left =
        std::chrono::floor<microseconds>(m_gatherLimit - (now - m_lastRead)) - kTimerSlack;
    microseconds gather = std::clamp(left, microseconds(0), microseconds(m_gatherLimit));
    if (deadline.count() >= 0) {
        gather = std::min(gather, deadline);
    }
    return {Plan::Watch::WakeOnly, gather, true};
}

int CReceiveWait::Wait(ILinkPort* port, bool frameHeld) {
    const Plan plan = Decide(port != nullptr, frameHeld);
    m_gathered = plan.gathering;
    if (plan.watch == Plan::Watch::Port) {
        const int timeoutMs =
            plan.timeout.count() < 0
                ? -1
                : static_cast<int>(
                      std::chrono::ceil<std::chrono::milliseconds>(plan.timeout).count());
        const int result = port->WaitForInput(timeoutMs, m_wake.Handle());
        Settle(result != 1);
        return result;
    }
    // A wait that timed out found the event unset.
    Settle(m_wake.WaitMicros(plan.timeout.count()));
    return 0;
}

// A wait that ended for bytes may have found the event set too, by a waker
// that has not yet raised its flag; the event is then left for the next
// wait, which ends at once and clears it, or for the round that reads
// nothing. Any other end may have been the wake-up, so it is cleared.
void CReceiveWait::Settle(bool mayBeWoken) {
    if (m_wakePending.exchange(false) || mayBeWoken || m_lastReadEmpty) {
        m_wake.Clear();
    }
}
