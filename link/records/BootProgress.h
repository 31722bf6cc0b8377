#pragma once
// How far the boot of the STB on the line has got, kept from what the engine
// tells its listeners: from the start frame on, the segments asked for out of
// those in the image's table, the image bytes served, and the time taken from
// the start acknowledgement (a file dialog before it is not the line's time).
// The end of the table (every segment asked for) ends the boot; a port that
// closes or goes away first cuts it off.
//
// The engine tells it on the worker thread; a display reads State or Line
// from any thread. Nothing here runs per byte of console text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "link/api/LinkEvents.h"

struct BootProgressState {
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        None,    // no start frame of download mode yet
        Running, // segments are being asked for
        Done,    // every segment in the table was asked for
        CutOff,  // the port closed or went away before that
    };
    Phase phase = Phase::None;
    std::string imageName;
    uint64_t imageSize = 0;
    uint32_t segments = 0; // in the image's table
    uint32_t segmentsAsked = 0;
    uint64_t bytesServed = 0;  // image bytes the port took
    Clock::duration elapsed{}; // since the start acknowledgement; to the end once ended

    // Whole per cent of the image's bytes served, at most 100 (a segment
    // asked again after a damaged frame is served again).
    unsigned Percent() const;
    uint64_t BytesPerSecond() const;
};

class CBootProgress : public ILinkEvents {
public:
    using Clock = BootProgressState::Clock;
    using ClockFn = std::function<Clock::time_point()>;

    // clock: steady time when empty; tests hand in their own.
    explicit CBootProgress(ClockFn clock = {});

    // Called on the worker after every change; it must not block. Set it
    // before the engine runs.
    void SetChangeHandler(std::function<void(const BootProgressState&)> handler) {
        m_onChange = std::move(handler);
    }

    // Any thread. The time of a running boot is taken now.
    BootProgressState State() const;
    std::string Line() const { return Describe(State()); }

    // One line for a status bar or a terminal; empty before the first boot.
    static std::string Describe(const BootProgressState& state);

    void OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) override;
    void OnImage(const ImageIdentity& image, bool changed) override;
    void OnRecovery() override;
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override;
    void OnPortEvent(PortEventKind kind, const std::string& detail) override;

private:
    Clock::time_point Now() const { return m_clock ? m_clock() : Clock::now(); }
    // Ends a running boot; under the lock.
    void End(BootProgressState::Phase phase);
    void Asked(bool empty);
    void StartClock();
    void Changed(std::unique_lock<std::mutex>& lock);

    ClockFn m_clock;
    std::function<void(const BootProgressState&)> m_onChange;
    mutable std::mutex m_mutex; // guards the fields below
    BootProgressState m_state;
    Clock::time_point m_startedAt{};
    bool m_acknowledged = false; // the running boot's start acknowledgement went out
    bool m_recovering = false;   // a recovery runs for a damaged frame
    bool m_endOnServe = false;   // the last segment was asked for; its bytes end the boot
};

// When a display may repaint: at most once per interval, except for a
// change that must show at once (a boot that begins or ends).
class CRepaintGate {
public:
    using Clock = std::chrono::steady_clock;
    explicit CRepaintGate(Clock::duration interval) : m_interval(interval) {}

    // True when the display should repaint now; it is then counted as done.
    bool Allow(Clock::time_point now, bool urgent);
    // How long until a held-back change may be shown.
    Clock::duration Wait(Clock::time_point now) const;

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last;
};
