// CCommPort on Windows: opening, closing and the reasons a port is not open.
// The worker's operations (Read, Write, Purge, WaitForInput) are in
// CommPortWin32Io.cpp.

#include "CommPort.h"

#include <windows.h>

#include "CommPortWin32Io.h"
#include "LineDcb.h"

namespace {

// An opened and configured device, or why there is none.
struct OpenedLine {
    HANDLE handle = nullptr;
    CCommPort::Error error = CCommPort::Error::None;
    std::string why; // the words after "COM1: "
};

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

OpenedLine Refused(HANDLE handle, const LineFields& fields) {
    CloseHandle(handle);
    return Failed(CCommPort::Error::SettingsRefused,
                  "the device refused the line settings (" + DescribeLine(fields) + ")");
}

// Sets the line in one SetCommState and reads it back: a driver may accept
// a DCB and quietly keep another speed (Wine keeps only termios's speeds).
bool ConfigureLine(HANDLE handle, const DCB& base, const LineFields& fields) {
    DCB wanted{};
    DCB got{};
    got.DCBlength = sizeof got;
    return BuildLineDcb(fields, base, &wanted) && SetCommState(handle, &wanted) &&
           GetCommState(handle, &got) && DeviceKeptDcb(wanted, got);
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
    if (!ConfigureLine(handle, base, fields) || !SetNoDriverTimeouts(handle)) {
        return Refused(handle, fields);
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

int CCommPort::Open() {
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_closing; });
        if (m_haveDevice) {
            return 1; // already open
        }
    }
    const std::string path = DevicePath();
    const LineFields fields{m_baudRate, m_dataBits, m_parity, m_stopBits, m_flowControl};
    // Without its events a wait could not block: it would return at once, over and over.
    const bool haveEvents = m_cancel.Valid() && m_state.Valid() && m_abort.Valid() &&
                            m_io->lookaheadEvent != nullptr && m_io->readEvent != nullptr &&
                            m_io->writeEvent != nullptr;
    const OpenedLine line =
        haveEvents ? OpenLine(path, fields)
                   : Failed(Error::Other, "cannot open it (the system has no event to give)");
    const std::string subject = Subject(path);

    std::lock_guard lock(m_mutex);
    if (line.handle == nullptr) {
        m_hComm = nullptr;
        m_error = line.error;
        m_errorDetail = subject + ": " + line.why;
        return 0;
    }
    m_hComm = line.handle;
    m_haveDevice = true;
    m_writeMultiplier = WriteTimeoutMultiplier();
    ++m_generation;
    m_error = Error::None;
    m_errorDetail.clear();
    m_openSubject = subject;
    m_abort.Clear(); // a new opening writes again
    m_connected.store(1);
    m_state.Signal();
    return 1;
}

int CCommPort::Close() {
    CloseDevice(0, Error::None, {});
    return 1;
}

bool CCommPort::CloseDevice(uint64_t generation, Error why, const std::string& reason) {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_closing; });
    if (!m_haveDevice || (generation != 0 && generation != m_generation)) {
        return false;
    }
    m_closing = true;
    m_connected.store(0);
    m_cancel.Signal(); // a write or wait in progress returns now
    m_idle.wait(lock, [this] { return m_busy == 0; });
    m_cancel.Clear();

    EndLookahead();
    (void)EscapeCommFunction(m_hComm, CLRDTR);
    // Emptying the output first also keeps the close from waiting for bytes
    // that flow control holds back.
    (void)PurgeComm(m_hComm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    CloseHandle(m_hComm);
    m_hComm = nullptr;
    m_haveDevice = false;
    m_closing = false;
    if (why != Error::None) {
        m_error = why;
        m_errorDetail = m_openSubject + ": " + reason;
    }
    m_state.Signal();
    m_idle.notify_all();
    return true;
}

// The port's own name says it all: "COM3", or the device path that was set.
std::string CCommPort::Subject(const std::string& /*path*/) const {
    return DisplayName();
}
