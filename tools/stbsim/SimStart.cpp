/*
 * Opens a session with the PC and turns the results of line calls into reports. StartHandshake
 * writes through the session's sender, reads the answer a byte at a time into an AckMatcher, and
 * passes read and write results through LineOk, which words the error. A read that merely times
 * out is the exception: it returns the loop to its two clocks, the overall deadline and the next
 * re-send.
 */
#include "SimStart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and gives 0 for a moment already past, so the result is never
// a negative timeout.
int MsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Finds 02 01 x 03 in a stream of bytes, one byte at a time.
class AckMatcher {
public:
    // True when byte completes an answer; Ack() then holds its x.
    bool Push(uint8_t byte) {
        // The window slides by one byte and is never reset, so a stray 02 just before an answer
        // does no harm: 02 02 01 0A 03 matches on its fifth byte.
        m_window[0] = m_window[1];
        m_window[1] = m_window[2];
        m_window[2] = m_window[3];
        m_window[3] = byte;
        ++m_seen;
        return m_seen >= 4 && m_window[0] == frame::kStx && m_window[1] == frame::kCmdStart &&
               m_window[3] == frame::kEtx;
    }
    uint8_t Ack() const { return m_window[2]; }
    const uint8_t* Window() const { return m_window; }
    size_t Seen() const { return m_seen; }

private:
    uint8_t m_window[4] = {0, 0, 0, 0};
    size_t m_seen = 0;
};

} // namespace

bool LineOk(SimSession& session, LineResult result, const std::string& during) {
    switch (result) {
    case LineResult::Ok:
        return true;
    case LineResult::Stopped:
        session.report.Error("interrupted by signal");
        return false;
    case LineResult::TimedOut:
        session.report.Error("timed out " + during + ": " + session.line.LastError());
        return false;
    case LineResult::Closed:
        session.report.Error("line failed " + during + ": " + session.line.LastError());
        return false;
    }
    // Reached only by a value that none of the cases names, which counts as a failure but is not
    // reported.
    return false;
}

bool StartHandshake(SimSession& session, bool onlyAck, uint8_t wantedAck, uint8_t* ack) {
    const SimOptions& options = session.options;
    if (!options.console.empty() &&
        !LineOk(session, session.sender.Text(options.console), "sending console text")) {
        return false;
    }
    if (!LineOk(session, session.sender.Frame(StartFrame()), "sending the start frame")) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    auto nextStart = Clock::now() + std::chrono::milliseconds(options.retryMs);
    AckMatcher matcher;
    for (;;) {
        // Tested on every pass, before any read, so a steady stream of unrelated bytes cannot hold
        // off the deadline.
        if (Clock::now() >= deadline) {
            char text[96];
            std::snprintf(text, sizeof text, "no start acknowledgement within %g s",
                          options.timeoutMs / 1000.0);
            session.report.Error(text);
            return false;
        }
        if (Clock::now() >= nextStart) {
            if (!LineOk(session, session.sender.Frame(StartFrame()), "re-sending the start")) {
                return false;
            }
            // Counted from the end of the write, so a slow paced line cannot
            // turn the retries into a flood.
            nextStart = Clock::now() + std::chrono::milliseconds(options.retryMs);
        }
        // One byte at a time: whatever follows the answer stays for the next step.
        uint8_t byte = 0;
        size_t got = 0;
        // Waits for whichever clock is nearer. The extra millisecond makes up for MsUntil rounding
        // down; without it the last fraction of a millisecond would be spent in zero-length waits.
        const LineResult result = session.line.ReadSome(
            &byte, 1, &got, std::min(MsUntil(deadline), MsUntil(nextStart)) + 1);
        if (result == LineResult::TimedOut) {
            continue;
        }
        if (!LineOk(session, result, "waiting for the start acknowledgement")) {
            return false;
        }
        if (!matcher.Push(byte)) {
            continue;
        }
        // The matcher keeps its state here, so the four bytes of an ignored answer also count as
        // skipped: one ignored answer directly before the wanted one gives 8 - 4 = 4.
        if (onlyAck && matcher.Ack() != wantedAck) {
            session.report.Line("note: ignored the start answer " + HexBytes(matcher.Window(), 4));
            continue;
        }
        if (matcher.Seen() > 4) {
            session.report.Line("note: skipped " + std::to_string(matcher.Seen() - 4) +
                                " bytes before the start acknowledgement");
        }
        *ack = matcher.Ack();
        return true;
    }
}
