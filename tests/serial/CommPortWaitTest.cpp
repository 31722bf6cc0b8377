// CCommPort across threads: what ends a wait, Close during a long write, and
// a device that goes away. Nothing here measures time; a watchdog only keeps
// a broken port from hanging the run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <latch>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/platform/WakeEvent.h"
#include "serial/CommPort.h"
#include "support/DescriptorIo.h"
#include "support/PtyPair.h"
#include "support/TempSettingsDir.h"
#include "support/ThreadState.h"
#include "support/WaitFor.h"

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

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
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
    std::atomic<pid_t> tid{0};
    std::future<std::pair<int, bool>> result;

    void Start(CCommPort& port, int timeoutMs, int wakeFd) {
        Run([&port, timeoutMs, wakeFd] { return port.WaitForInput(timeoutMs, wakeFd); });
    }
    void Start(CCommPort& port, int timeoutMs, const CWakeEvent& wake) {
        Run([&port, timeoutMs, &wake] { return port.WaitForInput(timeoutMs, wake); });
    }
    // Returns once the waiter sleeps in its poll. Correctness does not depend
    // on it, only whether the test exercises a wait in progress; where /proc
    // does not tell, a moment's pause stands in.
    void Settle() const {
        ASSERT_TRUE(WaitFor([&] { return tid.load() != 0; }));
        if (!WaitUntilInPoll(tid.load())) {
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    template <typename Wait> void Run(Wait wait) {
        result = std::async(std::launch::async, [this, wait] {
            tid = gettid();
            const int r = wait();
            return std::make_pair(r, caused.load());
        });
    }
};

class CommPortWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        port.SetDevicePath(pty.SlavePath());
        port.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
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
    bytes.Settle();
    bytes.caused = true;
    ASSERT_TRUE(pty.Write({0x41}));
    AwaitOrDie(bytes.result, "the wait");
    EXPECT_EQ(bytes.result.get(), std::make_pair(1, true));
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1), 1u);

    EventFd wake;
    Waiter woken;
    woken.Start(port, -1, wake.Fd());
    woken.Settle();
    woken.caused = true;
    wake.Signal();
    AwaitOrDie(woken.result, "the wait");
    EXPECT_EQ(woken.result.get(), std::make_pair(0, true));
}

TEST_F(CommPortWait, ClosedPortWaitsForOpenOrWake) {
    EventFd wake;
    Waiter woken;
    woken.Start(port, -1, wake.Fd());
    woken.Settle();
    woken.caused = true;
    wake.Signal();
    AwaitOrDie(woken.result, "the wait");
    EXPECT_EQ(woken.result.get(), std::make_pair(0, true));

    Waiter opened;
    opened.Start(port, -1, -1);
    opened.Settle();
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
        Waiter woken;
        woken.Start(port, -1, wake);
        woken.Settle();
        woken.caused = true;
        wake.Signal();
        AwaitOrDie(woken.result, "the wait");
        EXPECT_EQ(woken.result.get(), std::make_pair(0, true));
        EXPECT_TRUE(wake.Wait(0));
    }
}

TEST_F(CommPortWait, CloseEndsAWait) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    (void)port.WaitForInput(0, -1);
    Waiter closed;
    closed.Start(port, -1, -1);
    closed.Settle();
    closed.caused = true;
    auto closer = std::async(std::launch::async, [&] { return port.Close(); });
    AwaitOrDie(closer, "Close");
    EXPECT_EQ(closer.get(), 1);
    AwaitOrDie(closed.result, "the wait");
    EXPECT_EQ(closed.result.get(), std::make_pair(0, true));
}

TEST_F(CommPortWait, CloseCutsShortALongWrite) {
    port.SetLineSettings({1, {110, 8, 0, 0, kFlowNone}}); // 12567 ms a byte: hours for this write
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
    const WriteResult cut = writer.get();
    EXPECT_GT(cut.written, 0u);
    EXPECT_LT(cut.written, big.size());
    EXPECT_EQ(cut.fault, WriteResult::Fault::Closed) << "the write says the port closed under it";
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.DeviceHandle(), -1);
}

// A stop aborts a long write without closing the port; a new opening writes again.
TEST_F(CommPortWait, AbortWritesEndsALongWriteUntilTheNextOpen) {
    port.SetLineSettings({1, {110, 8, 0, 0, kFlowNone}});
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    const std::vector<uint8_t> big(1 << 20, 0x5A);
    auto writer = std::async(std::launch::async, [&] {
        return port.Write(big.data(), static_cast<uint32_t>(big.size()));
    });
    ASSERT_TRUE(WaitQueued(pty.Master(), 1, kWatchdog));
    EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout) << "the write should still wait";
    port.AbortWrites();
    AwaitOrDie(writer, "the aborted write");
    EXPECT_EQ(writer.get().fault, WriteResult::Fault::Aborted);
    EXPECT_TRUE(port.IsOpen()) << "an abort leaves the port open";

    // Later writes that find the driver full give up at once, until the port reopens.
    auto again = std::async(std::launch::async, [&] {
        return port.Write(big.data(), static_cast<uint32_t>(big.size()));
    });
    AwaitOrDie(again, "a write after the abort");
    EXPECT_EQ(again.get().fault, WriteResult::Fault::Aborted);
    port.Close();
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    uint8_t sink[4096];
    while (read(pty.Master(), sink, sizeof sink) > 0) {
    }
    const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_TRUE(port.Write(hello, 5).Complete(5));
    EXPECT_TRUE(WaitQueued(pty.Master(), 5, kWatchdog));
}

TEST_F(CommPortWait, WriteEndsWhenItsTimeOutRunsOut) {
    port.SetLineSettings({1, {1382400, 8, 0, 0, kFlowNone}}); // 1 ms a byte
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    // Fill the device through the test's own descriptor until it takes no more.
    ASSERT_EQ(fcntl(pty.Slave(), F_SETFL, fcntl(pty.Slave(), F_GETFL) | O_NONBLOCK), 0);
    // The pty moves bytes on to its other side a little later, freeing room
    // again: only a device that takes nothing after a wait for room that
    // found none is full. Room that comes ends the wait at once.
    const std::vector<uint8_t> chunk(4096, 0x33);
    const Deadline deadline(kGenerousWait);
    for (bool full = false; !full;) {
        ASSERT_FALSE(deadline.Passed()) << "the device never filled";
        bool tookSome = false;
        while (write(pty.Slave(), chunk.data(), chunk.size()) > 0) {
            tookSome = true;
        }
        pollfd room{pty.Slave(), POLLOUT, 0};
        const int ready = poll(&room, 1, 50);
        ASSERT_TRUE(ready == 0 || (room.revents & POLLOUT) != 0)
            << "the device failed while it was filled";
        full = !tookSome && ready == 0;
    }
    const std::vector<uint8_t> bytes(100, 0x44);
    auto writer = std::async(std::launch::async, [&] { return port.Write(bytes.data(), 100); });
    AwaitOrDie(writer, "the write with its time-out");
    const WriteResult cut = writer.get();
    EXPECT_LT(cut.written, 100u);
    // A pty has no CTS line: a plain time-out, with no word of the cable.
    EXPECT_EQ(cut.fault, WriteResult::Fault::TimedOut) << WriteFaultText(cut);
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
    EXPECT_EQ(port.DeviceHandle(), -1);
    EXPECT_EQ(port.LastError(), CCommPort::Error::DeviceLost);
    EXPECT_EQ(port.ErrorText(), pty.SlavePath() + ": the device went away (hang-up)");
    EXPECT_EQ(told, std::vector<std::string>{port.ErrorText()});
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1), 0u);
    EXPECT_EQ(port.Write(&b, 1).fault, WriteResult::Fault::Closed);

    // The next wait waits: only the wake-up ends it.
    EventFd wake;
    Waiter next;
    next.Start(port, -1, wake.Fd());
    next.Settle();
    next.caused = true;
    wake.Signal();
    AwaitOrDie(next.result, "the wait");
    EXPECT_EQ(next.result.get(), std::make_pair(0, true));
    EXPECT_EQ(told.size(), 1u);

    EXPECT_EQ(port.Close(), 1) << "closing a port that closed itself is harmless";
}

// The window's thread connects while the worker is still opening, and closes
// while the worker reads, writes and purges: every Open of the crowd finds
// the port open (one opening at a time, never two descriptors fighting over
// the device's lock), every use ends, and the port is whole afterwards.
TEST_F(CommPortWait, OverlappingOpensAndClosesLeaveNoUseBehind) {
    constexpr int kCallers = 6;
    constexpr int kRounds = 400;
    const int descriptorsBefore = OpenDescriptors();
    std::atomic<bool> stop{false};
    auto user = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        const uint8_t byte = 0x55;
        while (!stop.load()) {
            if (port.WaitForInput(2, -1) > 0) {
                (void)port.Read(buf, sizeof buf);
            }
            (void)port.Write(&byte, 1);
            port.Purge();
        }
    });
    std::atomic<int> failedOpens{0};
    std::vector<std::future<void>> callers;
    std::latch start(kCallers); // all at once, so that the Opens overlap from the first round
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.push_back(std::async(std::launch::async, [&, caller] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                if (port.Open() == 0) {
                    ++failedOpens;
                }
                if ((round + caller) % 2 == 0) {
                    port.Close();
                }
            }
        }));
    }
    const auto feedUntil = std::chrono::steady_clock::now() + kWatchdog;
    for (auto& caller : callers) {
        while (caller.wait_for(1ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < feedUntil) {
            (void)pty.Write({0x41}, 0ms); // bytes for the reads; a full line drops them
            (void)pty.ReadAvailable();
        }
        AwaitOrDie(caller, "an Open or Close");
    }
    stop = true;
    AwaitOrDie(user, "the port's user");
    EXPECT_EQ(failedOpens.load(), 0) << port.ErrorText();

    auto closer = std::async(std::launch::async, [&] { return port.Close(); });
    AwaitOrDie(closer, "the last Close (a use that never ended holds it)");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.DeviceHandle(), -1);
    int exclusive = -1;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the device is free";
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "no opening of the device is left behind";

    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    (void)pty.ReadAvailable();
    ASSERT_TRUE(pty.Write({0x02}));
    const int watchdogMs = static_cast<int>(std::chrono::milliseconds(kWatchdog).count());
    EXPECT_EQ(port.WaitForInput(watchdogMs, -1), 1);
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1), 1u);
    EXPECT_EQ(b, 0x02);
}

} // namespace
