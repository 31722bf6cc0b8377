// CReconnectingPort: what both platforms' waits share (the notices, and how
// another thread stops or redirects a wait).

#include "ReconnectingPort.h"

void CReconnectingPort::StopWaiting() {
    m_stops.fetch_add(1);
    m_waiting.store(false);
    // A reopen reads m_waiting as its opening starts: one that started
    // before ends here, and none starts after.
    m_port.WaitForOpening();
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

void CReconnectingPort::Announce(Notice notice, const std::string& text) {
    if (m_onNotice) {
        m_onNotice(notice, text);
    }
}
