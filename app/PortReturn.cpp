// The window's side of a device that goes away and comes back: the worker's
// port waits for it (see ReconnectingPort.h) and tells each step here, on the
// worker; the view gets a trace line and the status bar the same words.

#include "MainFrame.h"
#include "serial/ReconnectingPort.h"

CMainFrame::PortLinePtr CMainFrame::NewPortLine(CCommPort& port) {
    return PortLinePtr(new CReconnectingPort(port));
}

void CMainFrame::PortLineDeleter::operator()(CReconnectingPort* line) const {
    delete line;
}

void CMainFrame::WatchForPortReturn() {
    m_portLine.SetEnabled(true);
    m_portLine.SetNoticeHandler([this](CReconnectingPort::Notice notice, const std::string& text) {
        using Notice = CReconnectingPort::Notice;
        if (notice == Notice::Back) {
            // The settings may have named another port while it waited.
            m_link.SetPortName(m_port.DisplayName());
        }
        m_link.Trace("\r\n<<%s>> %s", CReconnectingPort::TraceName(notice), text.c_str());
        QString status = QString::fromStdString(text);
        if (notice == Notice::GaveUp) {
            status += QStringLiteral("; Setting > Connect opens the port once it is back");
        }
        PostStatus(status);
    });
}
