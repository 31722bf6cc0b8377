// CReconnectingPort on Windows: the wait for a device that went away tries
// to open the port by its name, at most twice a second and at once when
// Windows announces a COM port. What both platforms share is in
// ReconnectingPortShared.cpp.

#include "ReconnectingPort.h"

#include <algorithm>

#include "DeviceArrivalsWin32.h"

namespace {

// A USB adapter is back within a second of being plugged in; trying more
// often would only keep the machine awake.
constexpr auto kTryEvery = std::chrono::milliseconds(500);

// Milliseconds from now until then, rounded up so that the wait ends at or
// after it.
int MsUntil(std::chrono::steady_clock::time_point then) {
    const auto left = then - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

CReconnectingPort::CReconnectingPort(CCommPort& port) : m_port(port) {}

CReconnectingPort::~CReconnectingPort() = default;

int CReconnectingPort::WaitForInput(int timeoutMs, WakeHandle wake) {
    if (m_port.IsOpen()) {
        m_waiting.store(false); // opened by someone else meanwhile
    } else if (m_waiting.load()) {
        return WaitForDevice(timeoutMs, wake);
    }
    m_arrivals.reset(); // not waiting: nothing is watched
    const uint64_t stops = m_stops.load();
    const int result = m_port.WaitForInput(timeoutMs, wake);
    // A loss that races a Disconnect (StopWaiting, then Close) starts no wait.
    if (result < 0 && m_enabled.load() && m_stops.load() == stops) {
        m_announced = false;
        m_lastRefusal.clear();
        m_nextTry = std::chrono::steady_clock::now(); // the first try at once
        m_waiting.store(true);
    }
    return result;
}

int CReconnectingPort::WaitForDevice(int timeoutMs, WakeHandle wake) {
    if (m_lookAgain.exchange(false)) {
        m_announced = false;
        m_lastRefusal.clear();
        m_nextTry = std::chrono::steady_clock::now();
    }
    if (!m_announced) {
        Announce(Notice::Waiting, m_port.DisplayName() + ": waiting for the device to come back");
        m_announced = true;
    }
    if (!m_arrivals) {
        m_arrivals = std::make_unique<CDeviceArrivals>();
    }
    if (MsUntil(m_nextTry) == 0) {
        m_nextTry = std::chrono::steady_clock::now() + kTryEvery;
        if (TryOpen()) {
            m_arrivals.reset();
            return 0;
        }
    }
    const int untilTry = std::max(MsUntil(m_nextTry), 1);
    const int waitMs = timeoutMs < 0 ? untilTry : std::min(timeoutMs, untilTry);
    CWakeEvent& arrived = m_arrivals->Arrived();
    const WakeHandle events[] = {wake, m_kick.Handle(), arrived.Handle()};
    switch (WaitForAnyWake(events, 3, waitMs)) {
    case 1:
        m_kick.Clear(); // the flags it stands for are read on the next round
        break;
    case 2:
        arrived.Clear();
        m_nextTry = std::chrono::steady_clock::now(); // a COM port came: look now
        break;
    default:
        break; // the caller's wake-up (the caller clears it), or time for a try
    }
    return 0;
}

bool CReconnectingPort::TryOpen() {
    if (m_port.OpenWhile(&m_waiting) != 0) {
        m_waiting.store(false);
        Announce(Notice::Back, m_port.OpenedSubject() + ": the device is back; the port is open again");
        return true;
    }
    if (!m_waiting.load()) {
        return false; // the wait was stopped meanwhile (Disconnect)
    }
    // "No such device" is what the wait is for; anything else, once, tells
    // why a device that is there is not opened.
    const std::string why = m_port.ErrorText();
    if (m_port.LastError() != CCommPort::Error::NoDevice && why != m_lastRefusal) {
        m_lastRefusal = why;
        Announce(Notice::NotYet, why + "; waiting for it to be ready");
    }
    return false;
}
