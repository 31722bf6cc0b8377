#pragma once
// The port as the engine sees it when a device that goes away is to be waited
// for: an unplugged USB adapter, a pseudo-terminal whose far end closed.
//
// Everything but WaitForInput goes straight to the CCommPort. When the port's
// wait says the device vanished (-1, the port has closed itself), that is
// passed on once as always; from then on, while waiting is on, each
// WaitForInput waits for the device to come back instead (see DeviceWatch.h):
// it watches the path the port had open (the COM link in the settings
// directory, not the /dev/ttyS fallback a missing link would resolve to),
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
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "CommPort.h"
#include "DeviceWatch.h"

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
    int WaitForInput(int timeoutMs, int wakeFd) override;

private:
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
    void Tell(Notice notice, const std::string& text);

    CCommPort& m_port;
    CDeviceWatch m_watch; // worker only
    NoticeHandler m_onNotice;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_lookAgain{false};
    // Held by StopWaiting and by a reopen from its look to its open, so that
    // no reopen starts once StopWaiting has returned.
    std::mutex m_stopMutex;
    std::atomic<uint64_t> m_stops{0}; // StopWaiting calls, so a loss can tell it came after one
    int m_kickFd = -1;                // eventfd: StopWaiting or LookAgain

    // Worker only.
    Target m_lost;             // the device that went away
    dev_t m_lostDevice = 0;    // its device number, while its node was still there
    bool m_announced = false;  // Waiting told for this wait
    std::string m_lastRefusal; // the NotYet last told
};

// "COM1 (/dev/ttyUSB0)": the port's name, and the device its path leads to
// when that tells more (a link in the settings directory).
std::string DescribePortDevice(const std::string& name, const std::string& path);
