/*
 * Runs a session's line benchmarks: one keeps quiet and discards what arrives, one writes console
 * text at a set rate, and one times the replies to time requests, with a burst of the same text
 * before each request when asked. FloodFor does the paced writing for the last two; its callers
 * own the byte count and the text position, so successive bursts carry on where the last one
 * stopped. A step that fails leaves its benchmark before the result line is reported.
 */
#include "SimBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "SimTime.h"

namespace {

using Clock = std::chrono::steady_clock;

// A boot log's worth of varied lines, so the PC's screen scrolls as it would.
std::string FloodText(size_t atLeast) {
    std::string text;
    char line[96];
    for (unsigned n = 0; text.size() < atLeast; ++n) {
        std::snprintf(line, sizeof line,
                      "[%5u.%06u] stb: module %03u loaded, checksum %08X, flags 0x%04X\r\n",
                      n / 100, n * 7919 % 1000000, n % 1000, n * 2654435761U, n * 40503U % 65536);
        text += line;
    }
    return text;
}

} // namespace

bool RunSilent(SimSession& session) {
    const auto until = Clock::now() + std::chrono::milliseconds(session.options.benchMs);
    uint8_t sink[256];
    while (Clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        size_t got = 0;
        // The time left is cut to whole milliseconds, so the last fraction would give 0; the floor
        // of 1 keeps a real wait. A timeout is no failure here: the loop looks at the clock again.
        const LineResult r = session.line.ReadSome(
            sink, sizeof sink, &got, static_cast<int>(std::max<long>(1, left.count())));
        if (r != LineResult::Ok && r != LineResult::TimedOut) {
            return LineOk(session, r, "keeping the line silent");
        }
    }
    session.report.Line("silent for " + std::to_string(session.options.benchMs) + " ms");
    return true;
}

namespace {

// Built once, at the first call, and shared by all later floods.
const std::string& TheFloodText() {
    static const std::string text = FloodText(1 << 20);
    return text;
}

// Console text at --rate for ms milliseconds: every chunk period the bytes due
// by then go out in one write; a late wake-up sends more, so the average rate
// holds whatever the scheduler does. *sent counts the bytes; *at is where the
// text goes on.
bool FloodFor(SimSession& session, int ms, size_t* sent, size_t* at) {
    const SimOptions& o = session.options;
    // Fetched before the clock starts, so that building the text does not count as elapsed time
    // and make the first chunk too large.
    const std::string& text = TheFloodText();
    const auto began = Clock::now();
    const auto until = began + std::chrono::milliseconds(ms);
    size_t here = 0;
    // The end is tested before next moves on, so the last chunk may fall after it: 10 ms in
    // periods of 4 ms wakes at 4, 8 and 12.
    for (auto next = began; next < until;) {
        next += std::chrono::microseconds(o.chunkUs);
        if (session.line.PauseUntil(next) == LineResult::Stopped) {
            return LineOk(session, LineResult::Stopped, "flooding");
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        // What should have gone out since the start, less what has. At 10000 bytes a second,
        // waking at 4 ms sends 40 bytes; waking next at 12 ms instead of 8 sends 80.
        size_t due = static_cast<size_t>(elapsed * o.floodRate) - here;
        while (due > 0) {
            // A write stops at the end of the text, and the loop sends the rest from its
            // beginning.
            const size_t piece = std::min(due, text.size() - *at);
            const LineResult r =
                session.line.Write(reinterpret_cast<const uint8_t*>(text.data()) + *at, piece);
            if (r != LineResult::Ok) {
                return LineOk(session, r, "flooding");
            }
            here += piece;
            due -= piece;
            *at = (*at + piece) % text.size();
        }
    }
    *sent += here;
    return true;
}

} // namespace

bool RunFlood(SimSession& session) {
    const auto began = Clock::now();
    size_t sent = 0;
    size_t at = 0;
    if (!FloodFor(session, session.options.benchMs, &sent, &at)) {
        return false;
    }
    // The time is measured, not taken from benchMs, because the last chunk and slow writes can run
    // past it.
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    char line[128];
    std::snprintf(line, sizeof line, "flood sent %zu bytes in %.3f s", sent, seconds);
    session.report.Line(line);
    return true;
}

namespace {

// With --flood-before: the flood, then 1 ms of quiet before the request.
bool FloodBeforeRequest(SimSession& session, size_t* sent, size_t* at) {
    const int ms = session.options.floodBeforeMs;
    if (ms <= 0) {
        return true;
    }
    if (!FloodFor(session, ms, sent, at)) {
        return false;
    }
    return LineOk(session, session.line.PauseUntil(Clock::now() + std::chrono::milliseconds(1)),
                  "pausing after the flood");
}

} // namespace

bool RunTiming(SimSession& session) {
    const SimOptions& o = session.options;
    std::vector<double> micros;
    micros.reserve(o.requests);
    const Bytes request = TimeRequestFrame();
    uint8_t reply[8];
    size_t sent = 0;
    size_t at = 0;
    for (uint32_t k = 0; k < o.requests; ++k) {
        if (!FloodBeforeRequest(session, &sent, &at)) {
            return false;
        }
        sent += o.misbehave.dot ? 1 : 0;
        if (!LineOk(session, session.sender.DotBeforeRequest(), "printing a progress dot") ||
            !LineOk(session, session.line.Write(request), "sending a time request")) {
            return false;
        }
        sent += request.size();
        // The clock starts once the write has returned, so a sample covers the wait for all 8
        // reply bytes but not the flood, the dot or the write.
        const auto requested = Clock::now();
        if (!LineOk(session, session.line.ReadExact(reply, sizeof reply, o.replyTimeoutMs),
                    "waiting for the time reply")) {
            return false;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - requested).count());
        const TimeCheck check = CheckTimeReply(reply, std::time(nullptr), o.toleranceSeconds);
        // One bad reply ends the run without any timing figures.
        if (!check.framed || !check.inTolerance) {
            session.report.Error("bad time reply " + check.received);
            return false;
        }
    }
    std::sort(micros.begin(), micros.end());
    char line[160];
    // The figures are picked by rank from the sorted samples, with no averaging: of 200, the
    // median is index 100 and p99 index 198.
    std::snprintf(line, sizeof line, "timing %u replies median %.1f us p99 %.1f us max %.1f us",
                  o.requests, micros[micros.size() / 2], micros[micros.size() * 99 / 100],
                  micros.back());
    session.report.Line(line);
    session.report.Line("sent " + std::to_string(sent) + " bytes");
    return true;
}
