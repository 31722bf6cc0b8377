// The window's side of a device that goes away and comes back: the worker's
// port waits for it (see ReconnectingPort.h) and tells each step here, on the
// worker; the view gets a trace line and the status row the same words.

#include "MainWnd.h"

void CMainWnd::WatchForPortReturn() {
    m_portLine.SetEnabled(true);
    m_portLine.SetNoticeHandler([this](CReconnectingPort::Notice notice, const std::string& text) {
        using Notice = CReconnectingPort::Notice;
        if (notice == Notice::Back) {
            // The settings may have named another port while it waited.
            m_link.SetPortName(m_port.DisplayName());
        }
        m_link.Trace("\r\n<<%s>> %s", CReconnectingPort::TraceName(notice), text.c_str());
        PostStatus(notice == Notice::GaveUp
                       ? text + "; Setting > Connect opens the port once it is back"
                       : text);
    });
}
