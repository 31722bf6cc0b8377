#pragma once
// The serial line to the STB: a Linux tty (CommPort.cpp, CommPortIo.cpp) or
// a Windows COM port (CommPortWin32.cpp, CommPortWin32Io.cpp); what both
// share is in CommPortSettings.cpp.
//
// On Linux, Open resolves "COMn" (see ComName.h), opens the device exclusively
// (TIOCEXCL and an advisory flock), makes it raw and applies the six line
// fields in one termios2 call, so every speed of the settings works, even
// those POSIX lacks. Flow kFlowHardware is RTS/CTS; kFlowXonXoff is kept but
// never applied, since the STB's binary frames carry 0x11 and 0x13. DTR
// is up while the port is open; RTS is held low unless RTS/CTS flow drives it.
// Read never waits; Write waits until the driver has taken the bytes (write()
// accepted them; it does not wait for the line to drain them) or the write
// time-out (multiplier x length ms) has run out. A device that
// hangs up or fails closes the port (see WaitForInput).
//
// On Windows, Open opens \\.\COMn (see ComName.h) for overlapped I/O, sets
// the six fields through a DCB and reads them back, and raises DTR; XOn/XOff
// is never applied there either (fOutX and fInX stay off). Input is
// noticed by a one-byte read kept outstanding (Wine cannot wait for comm
// events on a pty); Read hands out that byte and what the driver has queued.
// Write waits until the driver has taken the bytes or its time-out ran out,
// as on Linux, and says why it fell short in the same terms. Every wait is
// bounded by the port's own WaitForMultipleObjects time-out, never by the
// driver's COMMTIMEOUTS, and watches a cancel event, so Close behaves as on
// Linux. Errors have the same kinds and texts ("COM3: no such device").
// Windows itself refuses a second opener; Wine does not.
//
// Threads: the worker gives the line settings and opens the port when it
// starts, then calls Read, Write, Purge and WaitForInput. The user interface
// thread may call SetLineSettings, Open and Close at any time (the Connect
// and Com Port menu commands), also while the worker opens or uses the port.
// Openings are one at a time: an Open that overlaps another waits for it and
// returns its outcome. An operation in progress holds the device open; Close
// waits for an opening under way to finish, wakes any waiting operation and
// takes effect within 100 ms, even during a long write (see OpenGate.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "LineSettings.h"
#include "OpenGate.h"
#include "link/api/LinkHost.h"
#include "link/platform/WakeEvent.h"

class CCommPort : public ILinkPort {
public:
    // Why the last Open failed, or why an open port closed itself.
    enum class Error { None, NoDevice, PermissionDenied, Busy, SettingsRefused, DeviceLost, Other };

    CCommPort();
    ~CCommPort() override;
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;

    // The port and line the next Open uses (LineSettings.h). A parity, stop
    // bits or flow code that no line has keeps the stored one. Touches no
    // open line.
    void SetLineSettings(const LineSettings& settings);
    // What the next Open uses. Before any SetLineSettings: COM1, 115200
    // bit/s, 8N1, flow kFlowXonXoff.
    LineSettings GetLineSettings() const;

    // Uses this device instead of resolving "COMn" (empty: resolve again).
    void SetDevicePath(const std::string& path);
    // Where "COMn" looks for its link "comn" (the settings directory, see
    // ComName.h); empty, the default: nowhere, COMn is /dev/ttyS<n-1>.
    void SetComLinkDirectory(const std::string& dir);
    std::string ComLinkDirectory() const;

    // Nonzero on success; 0 on failure, with LastError/ErrorText telling why.
    int Open();
    // Open, but only while *wanted holds (nullptr: always). It is read once
    // no other opening or closing is under way, so that a caller who clears
    // it and then calls WaitForOpening knows that no opening starts after.
    // 0 without a word when it does not hold.
    int OpenWhile(const std::atomic<bool>* wanted);
    // Returns once no opening is under way.
    void WaitForOpening();
    // Always 1. Drops DTR, purges and closes.
    int Close();

    uint32_t Read(void* buffer, uint32_t max) override;
    // As ILinkPort. A write that times out while hardware flow control is on
    // and CTS is low says HeldByCts, so the view can point at the cable.
    WriteResult Write(const void* buffer, uint32_t length) override;
    // Discards the driver's input queue; written bytes are left to go out.
    void Purge() override;
    // As ILinkPort: returns once the driver's output queue is empty, the port
    // closes, writes are aborted, or the write time-out for what is queued ran out.
    void WaitSent() override;
    void AbortWrites() override;
    // As ILinkPort, and -1 once when the device hung up or failed: the port
    // has then closed itself (LastError DeviceLost); the next call waits for
    // an Open, wake or the time-out. wake is an eventfd on Linux (any
    // descriptor that polls readable will do) and an event HANDLE on Windows.
    int WaitForInput(int timeoutMs, WakeHandle wake) override;
    // The same with the caller's wake-up as a portable event (see WakeEvent.h);
    // the wait does not Clear it.
    int WaitForInput(int timeoutMs, const CWakeEvent& wake);
    bool IsOpen() const override { return m_connected.load() != 0; }

#ifdef _WIN32
    using Handle = void*; // the device's HANDLE; nullptr when closed
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int; // the device's descriptor; -1 when closed (0 never opened)
    static constexpr Handle kNoHandle = -1;
#endif
    // The device as the port holds it at this moment; for tests and
    // messages, never for I/O (the port may close it at any time).
    Handle DeviceHandle() const;

    // Called on the waiting thread each time the port closes itself because
    // the device went away, after ErrorText has the reason. Set it before the
    // port is shared between threads.
    void SetLostHandler(std::function<void()> handler) {
        m_onLost = std::move(handler);
    }
    // Called on the opening thread after each Open that opened the device
    // (a reopen too) when other programs hold it open as well (Linux; see
    // PortHolders.h), with one line naming them. Set it before the port is
    // shared between threads.
    void SetHoldersHandler(std::function<void(const std::string&)> handler) {
        m_onHolders = std::move(handler);
    }

    // The device the port opens (the resolved COM name, or the set path).
    std::string DevicePath() const;
    // The name shown to users: "COM1", or the device path when one was set.
    std::string DisplayName() const;
    // The device path of the last opening as it was resolved then (a COM
    // link that has gone since is still named), and that opening's name for
    // messages ("COM1 (/dev/ttyUSB0)"); empty before the first opening.
    std::string OpenedPath() const;
    std::string OpenedSubject() const;
    Error LastError() const;
    // "COM1 (/dev/ttyS0): permission denied; is the user in the dialout group?"
    std::string ErrorText() const override;

    // A device opened and configured, or why there is none (why: the words
    // after "COM1 (/dev/ttyS0): "); what each platform's opening gives.
    struct DeviceOpening {
        Handle handle = kNoHandle;
        Error error = Error::None;
        std::string why;
    };

    // The write time-out multiplier for the stored speed: 1382400 / speed, ms per byte.
    uint32_t WriteTimeoutMultiplier() const;

private:
    // WriteTimeoutMultiplier for a caller that holds m_mutex.
    uint32_t WriteTimeoutMultiplierLocked() const;

#ifdef _WIN32
    Handle m_hComm = nullptr;
#else
    Handle m_hComm = 0;
#endif
    std::atomic<int> m_connected{0};
    LineSettings m_settings{1, {115200, 8, kParityNone, kStopBitsOne, kFlowXonXoff}};

    // What an operation needs of the open device, taken under m_mutex.
    struct Use {
        Handle device = kNoHandle; // kNoHandle: the port is closed or closing
        uint32_t multiplier = 0;   // write time-out, ms per byte (0: none)
        uint64_t generation = 0;   // which opening of the device this is
    };
    // Registers an operation on the open device (COpenGate::BeginUse) and
    // hands it the device. Only a use with one is counted, and the caller
    // ends exactly those with EndUse.
    Use BeginUse();
    void EndUse();
    // Each platform's read and write of a device in use (arguments checked).
    uint32_t ReadInUse(const Use& use, uint8_t* buffer, uint32_t max);
    WriteResult WriteInUse(const Use& use, const uint8_t* bytes, uint32_t length);
    // Closes the device once no operation holds it. A nonzero generation
    // closes only that opening (a port that closes itself must not close a
    // later one); why and reason ("the device went away (hang-up)") then say
    // why it closed. False when there was nothing to close.
    bool CloseDevice(uint64_t generation, Error why, const std::string& reason);
    // DevicePath and DisplayName for a caller that holds m_mutex.
    std::string DevicePathLocked() const;
    std::string DisplayNameLocked() const;

    // Each platform's own (see DeviceOpening).
    DeviceOpening OpenDevice(const std::string& path, const LineFields& fields);
    // Lowers DTR, discards what is queued and closes m_hComm; m_mutex held,
    // no operation running.
    void ShutDevice();
    // One line naming other programs that hold the device open too; empty
    // when none (or the system keeps them out itself).
    static std::string OtherHolders(const std::string& path);

    mutable std::mutex m_mutex;
    COpenGate m_gate;               // who opens, closes and uses m_hComm; under m_mutex
    uint32_t m_writeMultiplier = 0; // of the open line
    CWakeEvent m_cancel;            // wakes operations when Close runs
    CWakeEvent m_state;             // wakes WaitForInput when the port opens or closes
    CWakeEvent m_abort;             // writes give up (the program is stopping)
#ifdef _WIN32
    struct IoState; // the overlapped reads and writes (CommPortWin32Io.h)
    // Waits for the device, Close, an Open or the caller's wake (may be
    // nullptr), at most timeoutMs (-1: no time-out).
    int WaitOnDevice(int timeoutMs, void* wake);
    // Ends the outstanding look-ahead read; only when no operation runs.
    void EndLookahead();
    std::unique_ptr<IoState> m_io;
#endif
    std::string m_devicePath;
    std::string m_comLinkDir;
    Error m_error = Error::None;
    std::string m_errorDetail; // the whole ErrorText
    std::string m_openSubject; // DescribePortDevice of the open device
    std::string m_openedPath;  // the path it was opened by
    std::function<void()> m_onLost;
    std::function<void(const std::string&)> m_onHolders;
};
