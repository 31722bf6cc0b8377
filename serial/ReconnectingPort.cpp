// CReconnectingPort on Linux: the wait for a device that went away watches
// its path with inotify. What both platforms share is in
// ReconnectingPortShared.cpp.

#include "ReconnectingPort.h"
#include "PortDescription.h"

#include <cctype>
#include <sys/stat.h>

namespace {

// The link a COM name may stand for ("COM1": <dir>/com1, dir being where the
// port looks for its links); empty for a port given by its device path or a
// port that looks for no links.
std::string ComLinkOf(const std::string& name, const std::string& dir) {
    if (dir.empty()) {
        return {};
    }
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) {
        return {};
    }
    for (size_t i = 3; i < name.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return {};
        }
    }
    return dir + "/com" + name.substr(3);
}

} // namespace

CReconnectingPort::CReconnectingPort(CCommPort& port) : m_port(port) {}

CReconnectingPort::~CReconnectingPort() = default;

int CReconnectingPort::WaitForInput(int timeoutMs, WakeHandle wakeFd) {
    if (m_port.IsOpen()) {
        m_waiting.store(false); // opened by someone else meanwhile
    } else if (m_waiting.load()) {
        return WaitForDevice(timeoutMs, wakeFd);
    } else {
        m_watch.Clear();
    }
    const uint64_t stops = m_stops.load();
    const int result = m_port.WaitForInput(timeoutMs, wakeFd);
    // A loss that races a Disconnect (StopWaiting, then Close) starts no wait.
    if (result < 0 && m_enabled.load() && m_stops.load() == stops) {
        BeginWaiting();
    }
    return result;
}

// The device is named as it was opened: a vanished device may take its link
// with it (a udev name, a simulator), and the COM name would then resolve to
// the /dev/ttyS fallback.
void CReconnectingPort::BeginWaiting() {
    m_lost.name = m_port.DisplayName();
    m_lost.path = m_port.OpenedPath();
    m_lost.subject = m_port.OpenedSubject();
    struct stat st {};
    m_lostDevice = stat(m_lost.path.c_str(), &st) == 0 ? st.st_rdev : 0;
    m_announced = false;
    m_lastRefusal.clear();
    m_waiting.store(true);
}

// What the port's settings name now; but a COM link that has gone is waited
// for, never swapped for the /dev/ttyS device the name falls back to.
CReconnectingPort::Target CReconnectingPort::CurrentTarget() const {
    Target target;
    target.name = m_port.DisplayName();
    target.path = m_port.DevicePath();
    if (target.name == m_lost.name && target.path != m_lost.path &&
        m_lost.path == ComLinkOf(m_lost.name, m_port.ComLinkDirectory())) {
        target.path = m_lost.path; // the link has gone: wait for it, not for the fallback
    }
    target.subject =
        target.path == m_lost.path ? m_lost.subject : DescribePortDevice(target.name, target.path);
    return target;
}

int CReconnectingPort::WaitForDevice(int timeoutMs, int wakeFd) {
    if (m_lookAgain.exchange(false)) {
        m_announced = false;
        m_lastRefusal.clear();
    }
    const Target target = CurrentTarget();
    if (!m_announced) {
        Announce(Notice::Waiting, target.subject + ": waiting for the device to come back");
        m_announced = true;
    }
    // Watched before looking, so a device that comes in between still wakes the wait.
    std::vector<std::string> paths{target.path};
    if (const std::string link = ComLinkOf(target.name, m_port.ComLinkDirectory());
        !link.empty() && link != target.path) {
        paths.push_back(link); // a COM link made meanwhile names the device from now on
    }
    bool failed = !m_watch.WatchPaths(paths);
    if (!failed && TryOpen(target)) {
        return 0;
    }
    if (!failed) {
        failed = m_watch.Wait(timeoutMs, {wakeFd, m_kick.Handle()}) == CDeviceWatch::Woke::Failed;
        m_kick.Clear(); // the flags it stands for are read on the next round
    }
    if (failed) {
        m_waiting.store(false);
        m_watch.Clear();
        Announce(Notice::GaveUp, target.subject + ": cannot wait for the device to come back (" +
                                 m_watch.Problem() + ")");
    }
    return 0;
}

bool CReconnectingPort::TryOpen(const Target& target) {
    struct stat st {};
    // Nothing there yet, or a link to nothing; and the port must open what was waited for.
    if (stat(target.path.c_str(), &st) != 0 || m_port.DevicePath() != target.path) {
        return false;
    }
    if (m_port.OpenWhile(&m_waiting) != 0) {
        m_waiting.store(false);
        m_watch.Clear();
        Announce(Notice::Back, m_port.OpenedSubject() + ": the device is back; the port is open again");
        return true;
    }
    if (!m_waiting.load()) {
        return false; // the wait was stopped meanwhile (Disconnect)
    }
    // "No such device" is what the wait is for, and the device that went,
    // still on its way out (a pty someone else holds), says nothing new.
    // Anything else, once, tells why a device that is there is not opened.
    const CCommPort::Error error = m_port.LastError();
    const bool leaving =
        error == CCommPort::Error::Other && m_lostDevice != 0 && st.st_rdev == m_lostDevice;
    const std::string why = m_port.ErrorText();
    if (error != CCommPort::Error::NoDevice && !leaving && why != m_lastRefusal) {
        m_lastRefusal = why;
        Announce(Notice::NotYet, why + "; waiting for it to be ready");
    }
    return false;
}
