// The Linux port's wait for a lost device (see ReconnectingPort.h), held by
// the window without its header naming it; the line's model says each step.

#include "MainFrame.h"
#include "serial/ReconnectingPort.h"

CMainFrame::PortLinePtr CMainFrame::NewPortLine(CCommPort& port) {
    return PortLinePtr(new CReconnectingPort(port));
}

void CMainFrame::PortLineDeleter::operator()(CReconnectingPort* line) const {
    delete line;
}
