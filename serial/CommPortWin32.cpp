// CCommPort on Windows: opening and configuring a COM port, closing it, and
// the reasons a device is not opened. When a port opens or closes is shared
// with Linux (CommPortOpen.cpp); the worker's operations (Read, Write, Purge,
// WaitForInput) are in CommPortWin32Io.cpp.

#include "CommPort.h"

#include <windows.h>

#include "CommPortWin32Io.h"
#include "LineDcb.h"

namespace {

using OpenedLine = CCommPort::DeviceOpening;

OpenedLine Failed(CCommPort::Error error, std::string why) {
    return OpenedLine{nullptr, error, std::move(why)};
}

OpenedLine OpenFailure(DWORD err) {
    using Error = CCommPort::Error;
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
        return Failed(Error::NoDevice, "no such device");
    // A COM port is opened exclusively: another opener gets access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return Failed(Error::Busy, "busy (another program has it open)");
    default:
        return Failed(Error::Other, "cannot open it (" + SystemMessage(err) + ")");
    }
}

OpenedLine Refused(HANDLE handle, const std::string& why) {
    CloseHandle(handle);
    return Failed(CCommPort::Error::SettingsRefused, why);
}

// Sets the line in one SetCommState and reads it back: a driver may accept
// a DCB and quietly keep another speed (Wine keeps only termios's speeds).
// Returns why the line is not as asked, naming who refused it; empty when it is.
std::string ConfigureLine(HANDLE handle, const DCB& base, const LineFields& fields) {
    const std::string line = " (" + DescribeLine(fields) + ")";
    if (const std::string problem = LineFieldsProblem(fields); !problem.empty()) {
        return "the line settings" + line + " cannot be used: " + problem;
    }
    DCB wanted{};
    DCB got{};
    got.DCBlength = sizeof got;
    (void)BuildLineDcb(fields, base, &wanted);
    if (!SetCommState(handle, &wanted)) {
        const DWORD err = GetLastError();
        return (err == ERROR_INVALID_PARAMETER ? "the device refused the line settings"
                                               : "cannot set the line settings") +
               line + ": " + SystemMessage(err);
    }
    if (!GetCommState(handle, &got)) {
        return "cannot read the line settings back" + line + ": " + SystemMessage(GetLastError());
    }
    if (!DeviceKeptDcb(wanted, got)) {
        return "the device refused the line settings" + line;
    }
    return {};
}

// Reads wait for their whole count and writes for all their bytes: the port
// bounds every wait itself, since Wine does not honour these time-outs on
// overlapped reads as Windows does.
bool SetNoDriverTimeouts(HANDLE handle) {
    COMMTIMEOUTS timeouts{};
    return SetCommTimeouts(handle, &timeouts) != 0;
}

OpenedLine OpenLine(const std::string& path, const LineFields& fields) {
    if (path.empty()) {
        return Failed(CCommPort::Error::NoDevice, "no such device");
    }
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OpenFailure(GetLastError());
    }
    // Wine opens a port whose device is missing and fails its first comm call
    // with ERROR_INVALID_FUNCTION; on Windows that call fails so only for a
    // handle that is no serial port at all.
    DCB base{};
    base.DCBlength = sizeof base;
    if (!GetCommState(handle, &base)) {
        const DWORD err = GetLastError();
        CloseHandle(handle);
        return err == ERROR_INVALID_FUNCTION
                   ? Failed(CCommPort::Error::NoDevice, "no such device")
                   : Failed(CCommPort::Error::Other, "not a serial device");
    }
    if (const std::string why = ConfigureLine(handle, base, fields); !why.empty()) {
        return Refused(handle, why);
    }
    if (!SetNoDriverTimeouts(handle)) {
        const DWORD err = GetLastError();
        CloseHandle(handle);
        return Failed(CCommPort::Error::Other,
                      "cannot set its time-outs (" + SystemMessage(err) + ")");
    }
    // After the line has its speed: nothing received before at another speed survives.
    (void)PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // DTR up, as the STB's cable expects of an open port (the DCB asked for it
    // too). Wine on a pty refuses modem-line calls (ERROR_NOT_SUPPORTED), which
    // changes nothing, as ENOTTY on Linux.
    (void)EscapeCommFunction(handle, SETDTR);
    return OpenedLine{handle, CCommPort::Error::None, {}};
}

} // namespace

CCommPort::CCommPort() : m_io(std::make_unique<IoState>()) {}

CCommPort::~CCommPort() {
    Close();
}

CCommPort::DeviceOpening CCommPort::OpenDevice(const std::string& path, const LineFields& fields) {
    // Without its events a wait could not block: it would return at once, over and over.
    const bool haveEvents = m_cancel.Valid() && m_state.Valid() && m_abort.Valid() &&
                            m_io->lookaheadEvent != nullptr && m_io->readEvent != nullptr &&
                            m_io->writeEvent != nullptr;
    return haveEvents ? OpenLine(path, fields)
                      : Failed(Error::Other, "cannot open it (the system has no event to give)");
}

void CCommPort::ShutDevice() {
    EndLookahead();
    (void)EscapeCommFunction(m_hComm, CLRDTR);
    // Emptying the output first also keeps the close from waiting for bytes
    // that flow control holds back.
    (void)PurgeComm(m_hComm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    CloseHandle(m_hComm);
}

// Windows itself refuses a second opener.
std::string CCommPort::OtherHolders(const std::string& /*path*/) {
    return {};
}
