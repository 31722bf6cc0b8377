/*
 * Turns the engine's callbacks into the state of one boot. OnImage resets that state and starts it
 * running, the start acknowledgement seen in OnWrite sets its clock again, data requests in
 * OnFrame raise the segment count, and image answers in OnWrite add up the bytes. The boot ends
 * once the last segment asked for is served, or is cut off by a port event. Callbacks change the
 * state under one mutex and report it through Changed, which gives up the lock before it calls the
 * handler; State hands out a copy. A separate gate limits how often a display repaints.
 */
#include "BootProgress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/api/AnswerKind.h"

namespace {

using Phase = BootProgressState::Phase;

double Seconds(BootProgressState::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string Rate(uint64_t bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 1024) {
        std::snprintf(text, sizeof text, "%llu B/s",
                      static_cast<unsigned long long>(bytesPerSecond));
    } else if (bytesPerSecond < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", static_cast<double>(bytesPerSecond) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB/s",
                      static_cast<double>(bytesPerSecond) / (1024 * 1024));
    }
    return text;
}

std::string Duration(BootProgressState::Clock::duration d) {
    const double seconds = Seconds(d);
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        // The fraction is cut off, not rounded: 125.9 s gives "2 min 05 s".
        const auto whole = static_cast<unsigned long long>(seconds);
        std::snprintf(text, sizeof text, "%llu min %02llu s", whole / 60, whole % 60);
    }
    return text;
}

} // namespace

unsigned BootProgressState::Percent() const {
    if (imageSize == 0) {
        return 0;
    }
    // Multiplied before dividing, as the integer quotient alone would be 0 until the end: 1500 of
    // 4000 bytes gives 37. The cap is for segments served more than once.
    return static_cast<unsigned>(std::min<uint64_t>(100, bytesServed * 100 / imageSize));
}

uint64_t BootProgressState::BytesPerSecond() const {
    const double seconds = Seconds(elapsed);
    // Before time has passed there is no rate, and dividing by zero seconds is avoided.
    return seconds > 0 ? static_cast<uint64_t>(static_cast<double>(bytesServed) / seconds) : 0;
}

CBootProgress::CBootProgress(ClockFn clock) : m_clock(std::move(clock)) {}

BootProgressState CBootProgress::State() const {
    std::lock_guard lock(m_mutex);
    BootProgressState state = m_state;
    // While a boot runs, m_state.elapsed is not kept up to date, so it is worked out in the copy;
    // End stores the final value.
    if (state.phase == Phase::Running) {
        state.elapsed = Now() - m_startedAt;
    }
    return state;
}

std::string CBootProgress::Describe(const BootProgressState& s) {
    char text[160];
    switch (s.phase) {
    case Phase::None:
        return {};
    case Phase::Running:
        std::snprintf(text, sizeof text, "Boot: %u/%u segments, %u %%, %s, %s", s.segmentsAsked,
                      s.segments, s.Percent(), Rate(s.BytesPerSecond()).c_str(),
                      Duration(s.elapsed).c_str());
        break;
    case Phase::Done:
        std::snprintf(text, sizeof text, "Boot done: all %u segments asked in %s, %s", s.segments,
                      Duration(s.elapsed).c_str(), Rate(s.BytesPerSecond()).c_str());
        break;
    case Phase::CutOff:
        std::snprintf(text, sizeof text, "Boot cut off: %u/%u segments, %u %%, after %s",
                      s.segmentsAsked, s.segments, s.Percent(), Duration(s.elapsed).c_str());
        break;
    }
    return text;
}

// The STB's own data requests are counted as they arrive, so a request for
// no bytes (an empty header) counts too; the boot ends once the last one's
// bytes are out.
void CBootProgress::OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* /*bytes*/) {
    std::unique_lock lock(m_mutex);
    // A whole frame has arrived, so the answers that follow belong to it and no longer to a
    // recovery.
    m_recovering = false;
    if (mode == kLinkModeSerial) {
        if (event.command == frame::kCmdStart && m_state.phase != Phase::None) {
            m_state = {}; // a serial-number box has nothing to count
            Changed(lock);
        }
        return;
    }
    if (event.command == frame::kCmdStart) {
        // Lets the next start acknowledgement set the clock again; without this a second boot
        // would keep the time from OnImage.
        m_acknowledged = false;
    } else if (event.command == frame::kCmdDataRequest && m_state.phase == Phase::Running) {
        Asked(event.dataLength == 0);
        Changed(lock);
    }
}

void CBootProgress::OnRecovery() {
    std::lock_guard lock(m_mutex);
    m_recovering = true; // its answer may be a data request the STB's damaged frame asked for
}

void CBootProgress::OnImage(const ImageIdentity& image, bool /*changed*/) {
    std::unique_lock lock(m_mutex);
    m_startedAt = Now(); // until the acknowledgement goes out
    // A boot cut off between its last request and that segment's bytes leaves this set, and the
    // new boot would then end at its first served segment.
    m_endOnServe = false;
    m_state = {};
    m_state.phase = Phase::Running;
    m_state.imageName = image.name;
    m_state.imageSize = image.size;
    m_state.segments = image.segments;
    if (m_state.segments == 0) {
        End(Phase::Done); // nothing to ask for
    }
    Changed(lock);
}

void CBootProgress::OnWrite(AnswerKind kind, const uint8_t* /*bytes*/, uint32_t length,
                            const WriteResult& result) {
    if (kind == AnswerKind::StartAck) {
        StartClock();
        return;
    }
    const bool request = kind == AnswerKind::ImageBytes;
    if (!request && kind != AnswerKind::ImageBytesUnasked) {
        return;
    }
    std::unique_lock lock(m_mutex);
    // Done is let through, so bytes sent after the end are still added to the count.
    if (m_state.phase == Phase::None || m_state.phase == Phase::CutOff) {
        return;
    }
    m_state.bytesServed += std::min(result.written, length);
    // The damaged request was not counted in OnFrame, so its answer counts the segment here, once
    // per recovery. This must come before the check below: with 2 of 3 segments asked, the
    // recovery's answer makes it 3, Asked sets m_endOnServe, and the same call ends the boot.
    if (request && m_recovering && m_state.phase == Phase::Running) {
        m_recovering = false;
        Asked(false);
    }
    if (request && m_endOnServe) {
        m_endOnServe = false;
        End(Phase::Done);
    }
    Changed(lock);
}

// The boot's time runs from its start acknowledgement: a file dialog or
// prompt before it is the user's time, not the line's.
void CBootProgress::StartClock() {
    std::unique_lock lock(m_mutex);
    // Only the first acknowledgement after a start frame moves the start time; a repeated one
    // leaves the clock running.
    if (m_state.phase == Phase::Running && !m_acknowledged) {
        m_acknowledged = true;
        m_startedAt = Now();
    }
}

// Under the lock; empty: the request asks for no bytes, so none will follow.
void CBootProgress::Asked(bool empty) {
    ++m_state.segmentsAsked;
    if (m_state.segmentsAsked < m_state.segments) {
        return;
    }
    if (empty) {
        End(Phase::Done);
    } else {
        // The boot stays Running until OnWrite sees the answer, so the last segment's bytes and
        // time are part of the final figures.
        m_endOnServe = true;
    }
}

void CBootProgress::OnPortEvent(PortEventKind kind, const std::string& /*detail*/) {
    std::unique_lock lock(m_mutex);
    // A boot that is already Done keeps its result when the port closes.
    if (kind != PortEventKind::Opened && m_state.phase == Phase::Running) {
        End(Phase::CutOff);
        Changed(lock);
    }
}

void CBootProgress::End(Phase phase) {
    m_state.phase = phase;
    m_state.elapsed = Now() - m_startedAt;
}

// The handler hears the state without the lock held, so it may read State again.
void CBootProgress::Changed(std::unique_lock<std::mutex>& lock) {
    // The handler gets this copy, since m_state may change as soon as the lock is gone. The lock
    // is not taken again, so a caller must not touch guarded fields after this returns.
    BootProgressState state = m_state;
    if (state.phase == Phase::Running) {
        state.elapsed = Now() - m_startedAt;
    }
    lock.unlock();
    if (m_onChange) {
        m_onChange(state);
    }
}

bool CRepaintGate::Allow(Clock::time_point now, bool urgent) {
    if (!urgent && m_last && now - *m_last < m_interval) {
        return false;
    }
    // An urgent repaint counts too, so the next ordinary one waits a full interval from it.
    m_last = now;
    return true;
}

CRepaintGate::Clock::duration CRepaintGate::Wait(Clock::time_point now) const {
    if (!m_last || now - *m_last >= m_interval) {
        return Clock::duration::zero();
    }
    // With an interval of 100 ms and the last repaint 30 ms ago, 70 ms are left.
    return m_interval - (now - *m_last);
}
