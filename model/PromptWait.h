#pragma once
// Carries file requests from the engine's worker to the user interface thread
// and the answers back, without Qt.
//
// A worker enters its request and waits; the user interface thread looks at
// the oldest open request, runs its dialog, and answers every open request of
// that mode at once (a dialog the user opened on their own answers a request
// that came while it was open). A request entered after an answer waits for
// the next one. Release answers every waiting and later request with
// Stopping, so a stop never waits for the user.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "link/api/LinkHost.h"

class CPromptWait {
public:
    struct Pending {
        uint64_t ticket;
        FileRequest request;
    };

    CPromptWait() = default;
    ~CPromptWait(); // releases
    CPromptWait(const CPromptWait&) = delete;
    CPromptWait& operator=(const CPromptWait&) = delete;

    // Any thread: registers a request; its ticket, or nothing once released.
    std::optional<uint64_t> Enter(const FileRequest& request);
    // Blocks until the ticket is answered (or released: Stopping) and forgets it.
    // Each ticket is waited for once.
    FileAnswer Wait(uint64_t ticket);

    // The oldest request not yet answered, if any (none once released).
    std::optional<Pending> Oldest() const;
    // Answers every open request of mode; returns how many.
    int AnswerAll(LinkMode mode, const FileAnswer& answer);
    // Answers one open request; false when it is not open.
    bool Answer(uint64_t ticket, const FileAnswer& answer);

    void Release();
    bool Released() const;

private:
    struct Entry {
        FileRequest request;
        std::optional<FileAnswer> answer;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    std::map<uint64_t, Entry> m_entries; // by ticket, so in the order of arrival
    uint64_t m_lastTicket = 0;
    bool m_released = false;
};
