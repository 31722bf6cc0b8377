#include "LostPort.h"

#include "serial/CommPort.h"

// Windows has no device watch yet: a lost port always ends the run.
struct CLostPort::Impl {
    explicit Impl(CCommPort& p) : port(p) {}
    CCommPort& port;
};

CLostPort::CLostPort(CCommPort& port) : m_impl(std::make_unique<Impl>(port)) {}
CLostPort::~CLostPort() = default;

ILinkPort& CLostPort::Line() {
    return m_impl->port;
}

void CLostPort::Wire(CStbLink& /*link*/, bool reconnect, CWakeEvent& lost) {
    if (reconnect) {
        Complain("--reconnect is not available on Windows yet; a lost port ends the run");
    }
    m_impl->port.SetLostHandler([&lost] { lost.Signal(); });
}
