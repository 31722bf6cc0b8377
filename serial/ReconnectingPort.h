#pragma once
// The port as the engine sees it when a device that goes away is to be waited
// for: an unplugged USB adapter, a pseudo-terminal whose far end closed.
//
// Everything but WaitForInput goes straight to the CCommPort. When the port's
// wait says the device vanished (-1, the port has closed itself), that is
// passed on once as always; from then on, while waiting is on, each
// WaitForInput waits for the device to come back instead.
//
// On Windows (ReconnectingPortWin32.cpp) it tries to open the port by its
// name at once and then at most twice a second, and at once when Windows
// announces a COM port's arrival (see DeviceArrivalsWin32.h; Wine announces
// none, so there the tries find it). The tries run only while waiting; a
// port that is open or closed on purpose runs no timer. Each WaitForInput
// returns 0 by the next try, the caller's wake-up, StopWaiting or LookAgain.
// A device that is there but refuses to open is said once; "no such device"
// is what the wait is for and is not said. The port reopens with the line
// settings it holds at that moment. The notices, StopWaiting and LookAgain
// are the same on both platforms (ReconnectingPortShared.cpp).
//
// On Linux (ReconnectingPort.cpp, see DeviceWatch.h) it watches the path the
// port had open (the COM link in the settings directory, not the /dev/ttyS
// fallback a missing link would resolve to),
// tries to open it whenever something on the way to it is created or changes,
// and otherwise sleeps until that, the caller's wake-up, StopWaiting,
// LookAgain or the time-out. It then returns 0 and the caller finds the port
// open, or waits again: an idle wait costs no wake-ups, and a device that is
// there but refuses to open (permissions not yet applied) is tried again at
// its next change, never in a loop. The port reopens with the line settings
// it holds at that moment.
//
// Threads: the worker calls the ILinkPort operations, as with CCommPort; the
// notices are told on it. Any thread may call SetEnabled, StopWaiting,
// LookAgain and Waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CommPort.h"
#include "link/platform/WakeEvent.h"
#ifdef _WIN32
class CDeviceArrivals;
#else
#include <sys/types.h>

#include "DeviceWatch.h"
#endif

class CReconnectingPort : public ILinkPort {
public:
    enum class Notice {
        Waiting, // "COM1 (/dev/ttyUSB0): waiting for the device to come back"
        NotYet,  // it is there but did not open; the port's error, and still waiting
        Back,    // it is open again
        GaveUp,  // the wait cannot be kept (no inotify); the port stays closed
    };
    using NoticeHandler = std::function<void(Notice, const std::string& text)>;
    // The name of a notice's trace line: "PORT WAITING", "PORT BACK", "NO RECONNECT".
    static const char* TraceName(Notice notice);

    explicit CReconnectingPort(CCommPort& port);
    ~CReconnectingPort() override;
    CReconnectingPort(const CReconnectingPort&) = delete;
    CReconnectingPort& operator=(const CReconnectingPort&) = delete;

    // Whether a device that went away is waited for (off: the port simply
    // stays closed, as CCommPort alone). Off at first.
    void SetEnabled(bool on) { m_enabled.store(on); }
    // Set before the worker runs; told on the worker, it must not block.
    void SetNoticeHandler(NoticeHandler handler) { m_onNotice = std::move(handler); }

    // Ends a wait for the device (Disconnect), and keeps a loss that happens
    // while the caller closes the port from starting one. The port stays closed.
    void StopWaiting();
    // The port's settings may name another device now: the wait looks again at once.
    void LookAgain();
    // From the loss until the device is open again or StopWaiting.
    bool Waiting() const { return m_waiting.load(); }

    uint32_t Read(void* buffer, uint32_t max) override { return m_port.Read(buffer, max); }
    WriteResult Write(const void* buffer, uint32_t length) override {
        return m_port.Write(buffer, length);
    }
    void Purge() override { m_port.Purge(); }
    void WaitSent() override { m_port.WaitSent(); }
    void AbortWrites() override { m_port.AbortWrites(); }
    bool IsOpen() const override { return m_port.IsOpen(); }
    std::string ErrorText() const override { return m_port.ErrorText(); }
    // As ILinkPort; while waiting for the device, as above (always 0).
    int WaitForInput(int timeoutMs, WakeHandle wake) override;

private:
    void Announce(Notice notice, const std::string& text);

    CCommPort& m_port;
    NoticeHandler m_onNotice;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_lookAgain{false};
    std::atomic<uint64_t> m_stops{0}; // StopWaiting calls, so a loss can tell it came after one
    CWakeEvent m_kick;                // StopWaiting or LookAgain

    // Worker only.
    bool m_announced = false;  // Waiting told for this wait
    std::string m_lastRefusal; // the NotYet last told

#ifdef _WIN32
    int WaitForDevice(int timeoutMs, WakeHandle wake);
    // True when the port is open now.
    bool TryOpen();

    // Worker only.
    std::unique_ptr<CDeviceArrivals> m_arrivals; // while waiting
    std::chrono::steady_clock::time_point m_nextTry;
#else
    // The device the wait is for: the port's name and path, and both for people.
    struct Target {
        std::string name;
        std::string path;
        std::string subject; // "COM1 (/dev/ttyUSB0)"
    };
    void BeginWaiting();
    Target CurrentTarget() const;
    int WaitForDevice(int timeoutMs, int wakeFd);
    // True when the port is open now.
    bool TryOpen(const Target& target);

    // Worker only.
    CDeviceWatch m_watch;
    Target m_lost;          // the device that went away
    dev_t m_lostDevice = 0; // its device number, while its node was still there
#endif
};
