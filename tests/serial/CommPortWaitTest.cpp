// CCommPort across threads: what ends a wait, Close during a long write, and
// a device that goes away. Nothing here measures time; a watchdog only keeps
// a broken port from hanging the run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/eventfd.h>
#include <unistd.h>

#include "serial/CommPort.h"
#include "serial/WakeEvent.h"
#include "support/DescriptorIo.h"
#include "support/PtyPair.h"
#include "support/TempSettingsDir.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWatchdog = 10s;

// A port that hangs would leave a thread behind that no test can end (and a
// future that waits for it in its destructor): report it and end the run.
template <typename T> void AwaitOrDie(std::future<T>& future, const char* what) {
    if (future.wait_for(kWatchdog) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s did not end; the port hangs\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

class EventFd {
public:
    EventFd() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFd() { close(m_fd); }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int Fd() const { return m_fd; }
    void Signal() const {
        const uint64_t one = 1;
        ASSERT_EQ(write(m_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    int m_fd;
};

// Runs a WaitForInput on another thread and records whether the cause the
// test is about to provide had already happened when it returned.
struct Waiter {
    std::atomic<bool> caused{false};
    std::future<std::pair<int, bool>> result;

    void Start(CCommPort& port, int timeoutMs, int wakeFd) {
        result = std::async(std::launch::async, [this, &port, timeoutMs, wakeFd] {
            const int r = port.WaitForInput(timeoutMs, wakeFd);
            return std::make_pair(r, caused.load());
        });
    }
    // Gives the waiter a moment to get into its wait; correctness does not
    // depend on it, only whether the test exercises a wait in progress.
    static void Settle() { std::this_thread::sleep_for(50ms); }
};

class CommPortWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        port.SetDevicePath(pty.SlavePath());
        port.SetLineSettings(1, 115200, 8, 0, 0, 0);
    }

    TempSettingsDir settings;
    PtyPair pty;
    CCommPort port;
};

TEST_F(CommPortWait, EndsOnBytesOnWakeAndOnTimeOut) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    (void)port.WaitForInput(0, -1); // takes the wake-up of the open itself
    EXPECT_EQ(port.WaitForInput(20, -1), 0) << "time-out";

    Waiter bytes;
    bytes.Start(port, -1, -1);
    Waiter::Settle();
    bytes.caused = true;
    ASSERT_TRUE(pty.Write({0x41}));
    AwaitOrDie(bytes.result, "the wait");
    EXPECT_EQ(bytes.result.get(), std::make_pair(1, true));
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1), 1u);

    EventFd wake;
    Waiter woken;
    woken.Start(port, -1, wake.Fd());
    Waiter::Settle();
    woken.caused = true;
    wake.Signal();
    AwaitOrDie(woken.result, "the wait");
    EXPECT_EQ(woken.result.get(), std::make_pair(0, true));
}

TEST_F(CommPortWait, ClosedPortWaitsForOpenOrWake) {
    EventFd wake;
    Waiter woken;
    woken.Start(port, -1, wake.Fd());
    Waiter::Settle();
    woken.caused = true;
    wake.Signal();
    AwaitOrDie(woken.result, "the wait");
    EXPECT_EQ(woken.result.get(), std::make_pair(0, true));

    Waiter opened;
    opened.Start(port, -1, -1);
    Waiter::Settle();
    opened.caused = true;
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    AwaitOrDie(opened.result, "the wait");
    EXPECT_EQ(opened.result.get(), std::make_pair(0, true));

    // Now open: the next wait sees bytes.
    ASSERT_TRUE(pty.Write({0x02}));
    EXPECT_EQ(port.WaitForInput(static_cast<int>(std::chrono::milliseconds(kWatchdog).count()), -1),
              1);
}

// The portable wake-up ends a wait as the caller's eventfd does, whether the
// port is open or closed, and the wait leaves it set for its owner to clear.
TEST_F(CommPortWait, AWakeEventEndsAWaitOpenOrClosed) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        if (open) {
            ASSERT_NE(port.Open(), 0) << port.ErrorText();
        } else {
            port.Close();
        }
        (void)port.WaitForInput(0, -1); // takes the wake-up of the open or close
        CWakeEvent wake;
        std::atomic<bool> caused{false};
        auto woken = std::async(std::launch::async, [&] {
            const int r = port.WaitForInput(-1, wake);
            return std::make_pair(r, caused.load());
        });
        Waiter::Settle();
        caused = true;
        wake.Signal();
        AwaitOrDie(woken, "the wait");
        EXPECT_EQ(woken.get(), std::make_pair(0, true));
        EXPECT_TRUE(wake.Wait(0));
    }
}

TEST_F(CommPortWait, CloseEndsAWait) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    (void)port.WaitForInput(0, -1);
    Waiter closed;
    closed.Start(port, -1, -1);
    Waiter::Settle();
    closed.caused = true;
    auto closer = std::async(std::launch::async, [&] { return port.Close(); });
    AwaitOrDie(closer, "Close");
    EXPECT_EQ(closer.get(), 1);
    AwaitOrDie(closed.result, "the wait");
    EXPECT_EQ(closed.result.get(), std::make_pair(0, true));
}

TEST_F(CommPortWait, CloseCutsShortALongWrite) {
    port.SetLineSettings(1, 110, 8, 0, 0, 0); // 12567 ms a byte: hours for this write
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    const std::vector<uint8_t> big(1 << 20, 0x5A); // far more than the pty holds
    auto writer = std::async(std::launch::async, [&] {
        return port.Write(big.data(), static_cast<uint32_t>(big.size()));
    });
    // The far end reads nothing, so once bytes arrive there the write waits for room.
    ASSERT_TRUE(WaitQueued(pty.Master(), 1, kWatchdog));
    EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout) << "the write should still wait";

    auto closer = std::async(std::launch::async, [&] { return port.Close(); });
    AwaitOrDie(closer, "Close");
    EXPECT_EQ(closer.get(), 1);
    AwaitOrDie(writer, "the write");
    EXPECT_EQ(writer.get(), 1) << "a started write reports 1";
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.m_hComm, -1);
}

// A stop aborts a long write without closing the port; a new opening writes again.
TEST_F(CommPortWait, AbortWritesEndsALongWriteUntilTheNextOpen) {
    port.SetLineSettings(1, 110, 8, 0, 0, 0);
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    const std::vector<uint8_t> big(1 << 20, 0x5A);
    auto writer = std::async(std::launch::async, [&] {
        return port.Write(big.data(), static_cast<uint32_t>(big.size()));
    });
    ASSERT_TRUE(WaitQueued(pty.Master(), 1, kWatchdog));
    EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout) << "the write should still wait";
    port.AbortWrites();
    AwaitOrDie(writer, "the aborted write");
    EXPECT_EQ(writer.get(), 1);
    EXPECT_TRUE(port.IsOpen()) << "an abort leaves the port open";

    // Later writes that find the driver full give up at once, until the port reopens.
    auto again = std::async(std::launch::async, [&] {
        return port.Write(big.data(), static_cast<uint32_t>(big.size()));
    });
    AwaitOrDie(again, "a write after the abort");
    port.Close();
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    uint8_t sink[4096];
    while (read(pty.Master(), sink, sizeof sink) > 0) {
    }
    const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(port.Write(hello, 5), 1);
    EXPECT_TRUE(WaitQueued(pty.Master(), 5, kWatchdog));
}

TEST_F(CommPortWait, WriteEndsWhenItsTimeOutRunsOut) {
    port.SetLineSettings(1, 1382400, 8, 0, 0, 0); // 1 ms a byte
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    // Fill the device through the test's own descriptor until it takes no more.
    ASSERT_EQ(fcntl(pty.Slave(), F_SETFL, fcntl(pty.Slave(), F_GETFL) | O_NONBLOCK), 0);
    const std::vector<uint8_t> chunk(4096, 0x33);
    while (write(pty.Slave(), chunk.data(), chunk.size()) > 0) {
    }
    const std::vector<uint8_t> bytes(100, 0x44);
    auto writer = std::async(std::launch::async, [&] { return port.Write(bytes.data(), 100); });
    AwaitOrDie(writer, "the write with its time-out");
    EXPECT_EQ(writer.get(), 1) << "a write cut short by its time-out reports 1";
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommPortWait, HungUpDeviceClosesThePortOnce) {
    std::vector<std::string> told; // what the lost handler saw, once per loss
    port.SetLostHandler([&] { told.push_back(port.ErrorText()); });
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    (void)port.WaitForInput(0, -1);
    pty.CloseMaster(); // the far end goes away

    const int watchdogMs = static_cast<int>(std::chrono::milliseconds(kWatchdog).count());
    EXPECT_EQ(port.WaitForInput(watchdogMs, -1), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.m_hComm, -1);
    EXPECT_EQ(port.LastError(), CCommPort::Error::DeviceLost);
    EXPECT_EQ(port.ErrorText(), pty.SlavePath() + ": the device went away (hang-up)");
    EXPECT_EQ(told, std::vector<std::string>{port.ErrorText()});
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1), 0u);
    EXPECT_EQ(port.Write(&b, 1), 0);

    // The next wait waits: only the wake-up ends it.
    EventFd wake;
    Waiter next;
    next.Start(port, -1, wake.Fd());
    Waiter::Settle();
    next.caused = true;
    wake.Signal();
    AwaitOrDie(next.result, "the wait");
    EXPECT_EQ(next.result.get(), std::make_pair(0, true));
    EXPECT_EQ(told.size(), 1u);

    EXPECT_EQ(port.Close(), 1) << "closing a port that closed itself is harmless";
}

} // namespace
