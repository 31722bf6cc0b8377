// CCommPort on Linux: opening and configuring a tty, closing it, and the
// reasons a device is not opened. When a port opens or closes is shared with
// Windows (CommPortOpen.cpp); the operations of the worker (Read, Write,
// Purge, WaitForInput) are in CommPortIo.cpp.

#include "CommPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

#include "LineConfig.h"
#include "PortAccess.h"
#include "PortHolders.h"

namespace {

using OpenedLine = CCommPort::DeviceOpening;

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

CCommPort::CCommPort() = default;

CCommPort::~CCommPort() {
    Close();
}

CCommPort::DeviceOpening CCommPort::OpenDevice(const std::string& path, const LineFields& fields) {
    return OpenLine(path, fields);
}

void CCommPort::ShutDevice() {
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
}

std::string CCommPort::OtherHolders(const std::string& path) {
    return DescribePortHolders(path, FindPortHolders(path));
}
