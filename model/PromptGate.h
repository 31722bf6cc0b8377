#pragma once
// Stands between the engine and the front end's file prompt. An STB that got
// no acknowledgement repeats its start frame every few seconds; once the user
// cancelled the dialog, those retries do not bring it back: each one is
// answered "cancelled" at once while they keep coming within 10 s of the
// last, and the status says how to choose a file. A box that starts later,
// or a port opened again, asks again.
//
// Every unanswered request is told with its reason in words, for the report
// ("all 500 records issued; no file chosen") and the message row.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "link/api/LinkEvents.h"
#include "link/api/LinkHost.h"

class CPromptGate : public IFilePrompt, public ILinkEvents {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFn = std::function<Clock::time_point()>;
    static constexpr std::chrono::seconds kRetryQuiet{10};

    // unanswered: why the start frame goes unanswered; message: the same for
    // the status with what to do. Told on the asking thread.
    using UnansweredFn =
        std::function<void(const std::string& unanswered, const std::string& message)>;

    // prompt: the front end's; clock: steady time when empty.
    explicit CPromptGate(IFilePrompt& prompt, ClockFn clock = {});

    // Set before the engine runs.
    void SetUnansweredHandler(UnansweredFn handler) { m_onUnanswered = std::move(handler); }

    FileAnswer RequestFile(const FileRequest& request) override;

    // A port opened again may hold another box.
    void OnPortEvent(PortEventKind kind, const std::string& detail) override;

private:
    Clock::time_point Now() const { return m_clock ? m_clock() : Clock::now(); }
    // True when a cancel keeps this request's dialog shut; the quiet runs on.
    bool Quiet(LinkMode mode);
    void Tell(const FileRequest& request, const std::string& what, const std::string& next);

    IFilePrompt& m_prompt;
    ClockFn m_clock;
    UnansweredFn m_onUnanswered;
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_quietUntil[2]; // by LinkMode
};
