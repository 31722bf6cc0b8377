// CCommPort: line settings, opening, closing and the reasons a port is not open.
// The operations of the worker (Read, Write, Purge, WaitForInput) are in CommPortIo.cpp.

#include "CommPort.h"
#include "PortHolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

#include "EventFd.h"
#include "LineConfig.h"
#include "PortAccess.h"

namespace {

// An opened and configured device, or why there is none.
struct OpenedLine {
    int fd = -1;
    CCommPort::Error error = CCommPort::Error::None;
    std::string why; // the words after "COM1 (/dev/ttyS0): "
};

OpenedLine Failed(CCommPort::Error error, std::string why) {
    return OpenedLine{-1, error, std::move(why)};
}

OpenedLine OpenFailure(int err, const std::string& path) {
    using Error = CCommPort::Error;
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ELOOP: {
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
            return Failed(Error::NoDevice,
                          "no such device (the link " + path + " points to nothing)");
        }
        return Failed(Error::NoDevice, "no such device");
    }
    case EACCES:
    case EPERM:
        return Failed(Error::PermissionDenied, PermissionDeniedWords(path));
    case EBUSY:
        return Failed(Error::Busy, "busy (another program has it open)");
    default:
        return Failed(Error::Other, std::string("cannot open it (") + std::strerror(err) + ")");
    }
}

OpenedLine Refused(int fd, const std::string& why) {
    (void)ioctl(fd, TIOCNXCL);
    close(fd);
    return Failed(CCommPort::Error::SettingsRefused, why);
}

// Sets the raw line in one call and reads it back, as a refused SetCommState
// would fail. A pseudo-terminal keeps no character size or parity, so for one
// only the speed, stop bits and flow control are compared. Returns why the
// line is not as asked, naming who refused it; empty when it is.
std::string ConfigureLine(int fd, const LineFields& fields) {
    const std::string line = " (" + DescribeLine(fields) + ")";
    if (const std::string problem = LineFieldsProblem(fields); !problem.empty()) {
        return "the line settings" + line + " cannot be used: " + problem;
    }
    LineTermios wanted;
    LineTermios got;
    (void)BuildLineTermios(fields, &wanted);
    if (const int err = ApplyLineTermios(fd, wanted); err != 0) {
        return (err == EINVAL ? "the device refused the line settings"
                              : "cannot set the line settings") +
               line + ": " + std::strerror(err);
    }
    if (const int err = ReadLineTermios(fd, &got); err != 0) {
        return "cannot read the line settings back" + line + ": " + std::strerror(err);
    }
    if (!DeviceKeptLine(wanted, got, IsPseudoTerminal(fd))) {
        return "the device refused the line settings" + line;
    }
    return {};
}

// DTR up, as the STB's cable expects of an open port; RTS down unless the
// line uses it for flow control. A pseudo-terminal has no modem lines and
// refuses both calls, which changes nothing.
void RaiseModemLines(int fd, uint8_t flowControl) {
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    if (flowControl != kFlowHardware) {
        int rts = TIOCM_RTS;
        (void)ioctl(fd, TIOCMBIC, &rts);
    }
}

OpenedLine OpenLine(const std::string& path, const LineFields& fields) {
    if (path.empty()) {
        return Failed(CCommPort::Error::NoDevice, "no such device");
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return OpenFailure(errno, path);
    }
    if (!isatty(fd)) {
        close(fd);
        return Failed(CCommPort::Error::Other, "not a serial device");
    }
    // The advisory lock is what other terminal programs test, and it holds
    // against root too; TIOCEXCL then keeps later openers out, root excepted.
    // In that order, so that a refused opener never touches the holder's flag.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? OpenFailure(EBUSY, path) : OpenFailure(err, path);
    }
    (void)ioctl(fd, TIOCEXCL);
    if (const std::string why = ConfigureLine(fd, fields); !why.empty()) {
        return Refused(fd, why);
    }
    // After the line has its speed: nothing received before at another speed survives.
    (void)tcflush(fd, TCIOFLUSH);
    RaiseModemLines(fd, fields.flowControl);
    return OpenedLine{fd, CCommPort::Error::None, {}};
}

} // namespace

CCommPort::CCommPort() {
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stateFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_abortFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CCommPort::~CCommPort() {
    Close();
    for (int fd : {m_cancelFd, m_stateFd, m_abortFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

int CCommPort::Open() {
    std::unique_lock lock(m_mutex);
    // One opening at a time. A second Open while one is under way (Connect
    // while the worker is still opening) takes its outcome: two openings
    // would race for the device's lock, and the loser must not touch the
    // winner's descriptor.
    const uint64_t attemptsBefore = m_openAttempts;
    m_idle.wait(lock, [this] { return !m_closing && !m_opening; });
    if (m_haveDevice) {
        return 1; // already open, or opened by the Open this one waited for
    }
    if (m_openAttempts != attemptsBefore && m_lastOpenFailed) {
        return 0; // the Open this one waited for failed; LastError says why
    }
    m_opening = true;
    ++m_openAttempts;
    const std::string path = DevicePathLocked();
    const std::string name = DisplayNameLocked();
    const LineFields fields = m_settings.line;
    const uint32_t multiplier = WriteTimeoutMultiplierLocked();
    lock.unlock();

    const OpenedLine line = OpenLine(path, fields);
    const std::string subject = Subject(name, path);

    lock.lock();
    m_opening = false;
    m_lastOpenFailed = line.fd < 0;
    m_idle.notify_all();
    if (line.fd < 0) {
        m_hComm = -1;
        m_error = line.error;
        m_errorDetail = subject + ": " + line.why;
        return 0;
    }
    m_hComm = line.fd;
    m_haveDevice = true;
    m_writeMultiplier = multiplier;
    ++m_generation;
    m_error = Error::None;
    m_errorDetail.clear();
    m_openSubject = subject;
    m_openedPath = path;
    DrainEvent(m_abortFd); // a new opening writes again
    m_connected.store(1);
    SignalEvent(m_stateFd);
    lock.unlock();
    if (m_onHolders) {
        // A warning only: the lock and the exclusive mode keep out those who ask.
        const std::string holders = DescribePortHolders(path, FindPortHolders(path));
        if (!holders.empty()) {
            m_onHolders(holders);
        }
    }
    return 1;
}

int CCommPort::Close() {
    CloseDevice(0, Error::None, {});
    return 1;
}

bool CCommPort::CloseDevice(uint64_t generation, Error why, const std::string& reason) {
    std::unique_lock lock(m_mutex);
    // An opening under way finishes first, so that a Close that follows a
    // Connect closes what that Connect opened.
    m_idle.wait(lock, [this] { return !m_closing && !m_opening; });
    if (!m_haveDevice || (generation != 0 && generation != m_generation)) {
        return false;
    }
    m_closing = true;
    m_connected.store(0);
    SignalEvent(m_cancelFd); // a write or wait in progress returns now
    m_idle.wait(lock, [this] { return m_busy == 0; });
    DrainEvent(m_cancelFd);

    int dtr = TIOCM_DTR;
    (void)ioctl(m_hComm, TIOCMBIC, &dtr);
    // Emptying the output first also keeps close() from waiting for bytes
    // that flow control holds back.
    (void)tcflush(m_hComm, TCIOFLUSH);
    // The exclusive flag belongs to the device, not to this descriptor: while
    // anyone else holds the device open it would outlive us and keep every
    // later open out (root excepted).
    (void)ioctl(m_hComm, TIOCNXCL);
    close(m_hComm);
    m_hComm = -1;
    m_haveDevice = false;
    m_closing = false;
    if (why != Error::None) {
        m_error = why;
        m_errorDetail = m_openSubject + ": " + reason;
    }
    SignalEvent(m_stateFd);
    m_idle.notify_all();
    return true;
}

std::string CCommPort::Subject(const std::string& name, const std::string& path) {
    if (path.empty() || name == path) {
        return name;
    }
    // Through a link in the settings directory, the device it names tells more.
    std::error_code ec;
    std::filesystem::path shown = std::filesystem::read_symlink(path, ec);
    if (ec) {
        shown = path;
    } else if (shown.is_relative()) {
        shown = (std::filesystem::path(path).parent_path() / shown).lexically_normal();
    }
    return name + " (" + shown.string() + ")";
}
