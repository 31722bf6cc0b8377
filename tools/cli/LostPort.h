#pragma once
// What dvkova-cli does when its device goes away: without --reconnect the run
// ends (the lost event is set); with it, the engine's port waits for the
// device and opens it again (see serial/ReconnectingPort.h), and only a wait
// that cannot be kept ends the run.

#include <memory>

#include "link/api/LinkHost.h"
#include "link/platform/WakeEvent.h"

class CCommPort;
class CStbLink;

class CLostPort {
public:
    explicit CLostPort(CCommPort& port);
    ~CLostPort();
    CLostPort(const CLostPort&) = delete;
    CLostPort& operator=(const CLostPort&) = delete;

    // The port as the engine uses it.
    ILinkPort& Line();
    // lost is set when the run must end because the port went away; it
    // outlives this object. Call before the loop runs.
    void Wire(CStbLink& link, bool reconnect, CWakeEvent& lost);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
