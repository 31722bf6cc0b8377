/*
 * Connects a port's loss to the event that ends the run, either directly or through a reconnecting
 * port wrapped around the same CCommPort.
 */
#include "LostPort.h"

#include "Messages.h"

#include "link/engine/StbLink.h"
#include "serial/CommPort.h"
#include "serial/ReconnectingPort.h"

struct CLostPort::Impl {
    explicit Impl(CCommPort& p) : port(p), line(p) {}
    CCommPort& port;
    CReconnectingPort line;
};

CLostPort::CLostPort(CCommPort& port) : m_impl(std::make_unique<Impl>(port)) {}
CLostPort::~CLostPort() = default;

ILinkPort& CLostPort::Line() {
    return m_impl->line;
}

// The loss and each step of the wait are said on standard error (the steps
// also as trace lines).
void CLostPort::Wire(CStbLink& link, bool reconnect, CWakeEvent& lost) {
    CCommPort& port = m_impl->port;
    if (!reconnect) {
        // The handler keeps a reference to the event, so the event must live as long as the
        // handler can be called.
        port.SetLostHandler([&lost] { lost.Signal(); });
        return;
    }
    // With reconnect the loss itself is only reported; the run's end is left to the GaveUp notice
    // below.
    port.SetLostHandler([&port] { Complain(port.ErrorText()); });
    m_impl->line.SetEnabled(true);
    m_impl->line.SetNoticeHandler(
        [&link, &lost](CReconnectingPort::Notice notice, const std::string& text) {
            Complain(text);
            // The text goes in as an argument, so a percent sign in it is not read as a format.
            link.Trace("\r\n<<%s>> %s", CReconnectingPort::TraceName(notice), text.c_str());
            if (notice == CReconnectingPort::Notice::GaveUp) {
                lost.Signal();
            }
        });
}
