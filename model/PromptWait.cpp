/*
 * Hands requests and answers between threads through one map of tickets under one mutex. Enter
 * adds an entry, Oldest finds the first open one, Answer or AnswerAll fills it in, and Wait takes
 * the answer and erases the entry. Release is final, as nothing clears its flag.
 */
#include "PromptWait.h"

CPromptWait::~CPromptWait() {
    Release();
}

std::optional<uint64_t> CPromptWait::Enter(const FileRequest& request) {
    std::lock_guard lock(m_mutex);
    if (m_released) {
        return std::nullopt;
    }
    const uint64_t ticket = ++m_lastTicket;
    m_entries.emplace(ticket, Entry{request, std::nullopt});
    return ticket;
}

FileAnswer CPromptWait::Wait(uint64_t ticket) {
    std::unique_lock lock(m_mutex);
    const auto entry = m_entries.find(ticket);
    if (entry == m_entries.end()) {
        return FileAnswer::Stopping(); // never entered, or already waited for
    }
    // The wait gives up the lock, so other entries may come and go meanwhile; a map iterator
    // survives that. Erasing this entry would break it, hence one waiter per ticket.
    m_answered.wait(lock, [&] { return m_released || entry->second.answer.has_value(); });
    // An answer given before the release still counts: the user gave it.
    FileAnswer answer = entry->second.answer.value_or(FileAnswer::Stopping());
    m_entries.erase(entry);
    return answer;
}

std::optional<CPromptWait::Pending> CPromptWait::Oldest() const {
    std::lock_guard lock(m_mutex);
    if (m_released) {
        return std::nullopt;
    }
    for (const auto& [ticket, entry] : m_entries) {
        if (!entry.answer) {
            return Pending{ticket, entry.request};
        }
    }
    return std::nullopt;
}

int CPromptWait::AnswerAll(LinkMode mode, const FileAnswer& answer) {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (auto& [ticket, entry] : m_entries) {
        if (!entry.answer && entry.request.mode == mode) {
            entry.answer = answer;
            ++count;
        }
    }
    if (count > 0) {
        // Every waiter shares this condition variable, so all must wake and check their own entry;
        // waking just one could pick a thread whose request is still open.
        m_answered.notify_all();
    }
    return count;
}

bool CPromptWait::Answer(uint64_t ticket, const FileAnswer& answer) {
    std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(ticket);
    // An answered entry stays in the map until its waiter runs, and the first answer stands.
    if (entry == m_entries.end() || entry->second.answer) {
        return false;
    }
    entry->second.answer = answer;
    m_answered.notify_all();
    return true;
}

void CPromptWait::Release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_answered.notify_all();
}

bool CPromptWait::Released() const {
    std::lock_guard lock(m_mutex);
    return m_released;
}
