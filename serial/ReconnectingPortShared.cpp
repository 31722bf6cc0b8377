// CReconnectingPort: what both platforms' waits share (the notices, and how
// another thread stops or redirects a wait).

#include "ReconnectingPort.h"

void CReconnectingPort::StopWaiting() {
    std::lock_guard lock(m_stopMutex);
    m_stops.fetch_add(1);
    m_waiting.store(false);
    m_kick.Signal();
}

void CReconnectingPort::LookAgain() {
    m_lookAgain.store(true);
    m_kick.Signal();
}

const char* CReconnectingPort::TraceName(Notice notice) {
    switch (notice) {
    case Notice::Back:
        return "PORT BACK";
    case Notice::GaveUp:
        return "NO RECONNECT";
    default:
        return "PORT WAITING";
    }
}

void CReconnectingPort::Tell(Notice notice, const std::string& text) {
    if (m_onNotice) {
        m_onNotice(notice, text);
    }
}
