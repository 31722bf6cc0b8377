/*
 * Answers a file request from a remembered cancel or by asking the wrapped prompt. RequestFile
 * consults Quiet first; a cancelled dialog sets a deadline for its mode, and an opened port clears
 * both. The mutex guards these deadlines and is not held while the prompt or the handler runs.
 */
#include "PromptGate.h"

namespace {

size_t Index(LinkMode mode) {
    return mode == kLinkModeSerial ? 1 : 0;
}

const char* Button(LinkMode mode) {
    return mode == kLinkModeSerial ? "Open SER" : "Open SDL";
}

} // namespace

CPromptGate::CPromptGate(IFilePrompt& prompt, ClockFn clock)
    : m_prompt(prompt), m_clock(std::move(clock)) {}

bool CPromptGate::Quiet(LinkMode mode) {
    std::lock_guard lock(m_mutex);
    std::optional<Clock::time_point>& until = m_quietUntil[Index(mode)];
    const Clock::time_point now = Now();
    // A request exactly at the deadline asks again. After a cancel at 0 s, retries at 4 s and 8 s
    // stay quiet and move the deadline to 18 s; one at 18 s opens the dialog.
    if (!until || now >= *until) {
        until.reset();
        return false;
    }
    until = now + kRetryQuiet; // the same box, still retrying
    return true;
}

FileAnswer CPromptGate::RequestFile(const FileRequest& request) {
    if (Quiet(request.mode)) {
        Tell(request, "no file chosen",
             std::string("the STB's retries wait; ") + Button(request.mode) + " chooses a file");
        return FileAnswer::Cancelled();
    }
    const FileAnswer answer = m_prompt.RequestFile(request);
    switch (answer.kind) {
    case FileAnswer::Kind::Cancelled: {
        {
            std::lock_guard lock(m_mutex);
            // Counted from the dialog's end, not from the request: a dialog left open for longer
            // than the quiet time would otherwise return at the next retry.
            m_quietUntil[Index(request.mode)] = Now() + kRetryQuiet;
        }
        Tell(request, "no file chosen (cancelled)",
             std::string("the STB's retries do not ask again; ") + Button(request.mode) +
                 " chooses a file");
        break;
    }
    case FileAnswer::Kind::Stopping:
        Tell(request, "the program stopped", {});
        break;
    case FileAnswer::Kind::Chosen:
        break;
    }
    return answer;
}

void CPromptGate::OnPortEvent(PortEventKind kind, const std::string& /*detail*/) {
    if (kind == PortEventKind::Opened) {
        std::lock_guard lock(m_mutex);
        m_quietUntil[0].reset();
        m_quietUntil[1].reset();
    }
}

void CPromptGate::Tell(const FileRequest& request, const std::string& what,
                       const std::string& next) {
    if (!m_onUnanswered) {
        return;
    }
    const std::string unanswered = request.reason.empty() ? what : request.reason + "; " + what;
    m_onUnanswered(unanswered, next.empty() ? unanswered : unanswered + " - " + next);
}
