// The Windows port on a real device: under Wine, pseudo-terminals that the
// registry names as COM ports, driven from Linux by PtyComRig.cpp
// (scripts/test-windows.sh sets it up and says so in DVKOVA_WINE_COM_RIG):
//   COM1 and COM2  joined like a null-modem cable
//   COM3           names a device that does not exist
//   COM4           nobody reads it: once its queue is full, writes wait
//   COM5           hangs up when it receives a byte (and is then replaced)
// Windows refuses a second opener of a COM port, but under Wine a second
// CreateFile on COM1 succeeds, so exclusivity ("busy") is not tested here.
// Nothing here measures time; a watchdog only keeps a broken port from
// hanging the run.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/platform/WakeEvent.h"
#include "serial/CommPort.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWatchdog = 10s;
constexpr auto kPatience = 5s;
constexpr int kPatienceMs = 5000;

template <typename T> void AwaitOrDie(std::future<T>& future, const char* what) {
    if (future.wait_for(kWatchdog) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s did not end; the port hangs\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

class CommPortWin32Test : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DVKOVA_WINE_COM_RIG") == nullptr) {
            GTEST_SKIP() << "needs the COM ports of scripts/test-windows.sh";
        }
    }

    // Opens COMn at 115200 8N1 without flow control: XOn/XOff would take
    // 0x11 and 0x13 out of the data.
    static void OpenPort(CCommPort& port, int n) {
        port.SetLineSettings(
            {static_cast<uint8_t>(n), {115200, 8, kParityNone, kStopBitsOne, kFlowNone}});
        ASSERT_EQ(port.Open(), 1) << port.ErrorText();
    }

    // Waits until the port has bytes to read: true, or false once it has
    // waited the patience. A wait also ends for the port's own opening, so
    // one that ends with 0 is not the end.
    static bool WaitForBytes(CCommPort& port) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const int ready = port.WaitForInput(kPatienceMs, kNoWake);
            if (ready != 0) {
                return ready == 1;
            }
        }
        return false;
    }

    // Reads until count bytes came, or nothing more comes for the patience.
    static std::vector<uint8_t> ReadCount(CCommPort& port, size_t count) {
        std::vector<uint8_t> got;
        uint8_t buffer[512];
        while (got.size() < count && WaitForBytes(port)) {
            const uint32_t n = port.Read(buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
};

std::vector<uint8_t> EveryByteValue() {
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

TEST_F(CommPortWin32Test, OpensTheNamedPortAndClosesIt) {
    CCommPort port;
    OpenPort(port, 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_NE(port.DeviceHandle(), nullptr);
    EXPECT_EQ(port.LastError(), CCommPort::Error::None);
    EXPECT_EQ(port.DevicePath(), "\\\\.\\COM1");
    EXPECT_EQ(port.Close(), 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.DeviceHandle(), nullptr);
    // Closed, the operations do nothing and say so.
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_EQ(port.Write(&byte, 1).fault, WriteResult::Fault::Closed);
    EXPECT_EQ(port.WaitForInput(0, kNoWake), 0);
}

TEST_F(CommPortWin32Test, EveryByteValuePassesBothWays) {
    CCommPort left;
    CCommPort right;
    OpenPort(left, 1);
    OpenPort(right, 2);
    const std::vector<uint8_t> bytes = EveryByteValue();
    for (auto [from, to] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
        const auto length = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(from->Write(bytes.data(), length).Complete(length));
        EXPECT_EQ(ReadCount(*to, bytes.size()), bytes);
    }
}

TEST_F(CommPortWin32Test, ReadTakesNoMoreThanAskedAndKeepsTheRest) {
    CCommPort left;
    CCommPort right;
    OpenPort(left, 1);
    OpenPort(right, 2);
    const uint8_t sent[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    ASSERT_TRUE(left.Write(sent, sizeof sent).Complete(sizeof sent));
    std::vector<uint8_t> got;
    uint8_t two[2];
    while (got.size() < sizeof sent && WaitForBytes(right)) {
        const uint32_t n = right.Read(two, sizeof two);
        ASSERT_LE(n, 2u);
        got.insert(got.end(), two, two + n);
    }
    EXPECT_EQ(got, std::vector<uint8_t>(sent, sent + sizeof sent));
}

TEST_F(CommPortWin32Test, PurgeDropsWhatIsQueued) {
    CCommPort left;
    CCommPort right;
    OpenPort(left, 1);
    OpenPort(right, 2);
    const uint8_t stale[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(left.Write(stale, sizeof stale).Complete(sizeof stale));
    ASSERT_TRUE(WaitForBytes(right));
    // Let the rest of the stale bytes arrive, so that the purge meets them all.
    // Time passes on purpose: the port tells that bytes came, not how many.
    std::this_thread::sleep_for(200ms);
    right.Purge();
    const uint8_t fresh = 0xA5;
    ASSERT_TRUE(left.Write(&fresh, 1).Complete(1));
    EXPECT_EQ(ReadCount(right, 1), std::vector<uint8_t>{fresh});
}

struct MissingCase {
    int port; // COMn, or 0 to open path instead
    const char* path;
    const char* errorText;
};

TEST_F(CommPortWin32Test, AMissingDeviceIsNoDevice) {
    const MissingCase cases[] = {
        {3, "", "COM3: no such device"},                     // mapped to a path that is not there
        {0, "\\\\.\\COM77", "\\\\.\\COM77: no such device"}, // not mapped at all
    };
    for (const MissingCase& c : cases) {
        CCommPort port;
        port.SetLineSettings({static_cast<uint8_t>(c.port == 0 ? 1 : c.port),
                              {115200, 8, kParityNone, kStopBitsOne, kFlowNone}});
        port.SetDevicePath(c.path);
        EXPECT_EQ(port.Open(), 0) << c.errorText;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastError(), CCommPort::Error::NoDevice) << port.ErrorText();
        EXPECT_EQ(port.ErrorText(), c.errorText);
    }
}

// Settings are read back after they are set. Wine keeps only the speeds of
// termios's table and reads 56000 bit/s back as 38400: the port must say so
// rather than run at a speed nobody asked for.
TEST_F(CommPortWin32Test, ASpeedTheDeviceDidNotKeepIsRefused) {
    CCommPort port;
    port.SetLineSettings({1, {56000, 8, 0, 0, kFlowNone}});
    EXPECT_EQ(port.Open(), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), CCommPort::Error::SettingsRefused);
    EXPECT_EQ(port.ErrorText(), "COM1: the device refused the line settings (56000 bit/s, 8N1)");
    // The refusal left the port usable at a speed it keeps.
    OpenPort(port, 1);
}

TEST_F(CommPortWin32Test, AVanishedDeviceClosesThePortOnce) {
    CCommPort port;
    int lost = 0;
    port.SetLostHandler([&] { ++lost; });
    OpenPort(port, 5);
    const uint8_t trigger = 0x55;
    ASSERT_TRUE(port.Write(&trigger, 1).Complete(1));
    int result = 0;
    for (int i = 0; i < 50 && result == 0; ++i) {
        result = port.WaitForInput(100, kNoWake);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), CCommPort::Error::DeviceLost);
    EXPECT_EQ(port.ErrorText().rfind("COM5: the device went away (", 0), 0u) << port.ErrorText();
    // Said once: the next wait waits (for an Open, or its time-out).
    EXPECT_EQ(port.WaitForInput(50, kNoWake), 0);
    EXPECT_EQ(lost, 1);
}

// A write that cannot finish says how far it got and why, in the same terms
// as on Linux: its time-out, an abort, a Close. COM4's queue is never read,
// so a write bigger than it waits. The time-out is the port's own
// (1382400 / speed ms a byte), not the driver's. Under Wine the modem lines
// cannot be read, so CTS is never blamed here.
// A write after the device hung up says the device went away, not a time-out.
TEST_F(CommPortWin32Test, AWriteToAVanishedDeviceSaysItWentAway) {
    CCommPort port;
    OpenPort(port, 5);
    const uint8_t trigger = 0x55;
    ASSERT_TRUE(port.Write(&trigger, 1).Complete(1));
    WriteResult result;
    for (int i = 0; i < 100 && result.fault == WriteResult::Fault::None; ++i) {
        std::this_thread::sleep_for(20ms); // the line hangs up once the rig has the byte
        result = port.Write(&trigger, 1);
    }
    EXPECT_EQ(result.fault, WriteResult::Fault::DeviceGone) << WriteFaultText(result);
    EXPECT_EQ(result.written, 0u);
}

TEST_F(CommPortWin32Test, AWriteThatCannotFinishSaysWhy) {
    const std::vector<uint8_t> big(256 * 1024, 0x5A); // far more than a queue holds
    const auto bigLength = static_cast<uint32_t>(big.size());
    // A second opener (Wine lets one in), opened first: an opening empties
    // the queue. At 921600 bit/s its time-out is 1 ms a byte.
    CCommPort late;
    late.SetLineSettings({4, {921600, 8, 0, 0, kFlowNone}});
    ASSERT_EQ(late.Open(), 1) << late.ErrorText();
    CCommPort filler;
    OpenPort(filler, 4);
    auto first =
        std::async(std::launch::async, [&] { return filler.Write(big.data(), bigLength); });
    ASSERT_EQ(first.wait_for(300ms), std::future_status::timeout) << "it waits for room";

    // The second opener finds the queue full. The kernel may still move up to
    // a pseudo-terminal's 4 KiB line buffer out of the queue, so the write is
    // twice that: it times out, after about 8 s.
    const std::vector<uint8_t> more(8 * 1024, 0xA5);
    const auto moreLength = static_cast<uint32_t>(more.size());
    const WriteResult timedOut = late.Write(more.data(), moreLength);
    EXPECT_EQ(timedOut.fault, WriteResult::Fault::TimedOut) << WriteFaultText(timedOut);
    EXPECT_LT(timedOut.written, moreLength);
    late.Close();

    filler.AbortWrites();
    AwaitOrDie(first, "an aborted write");
    const WriteResult aborted = first.get();
    EXPECT_EQ(aborted.fault, WriteResult::Fault::Aborted) << WriteFaultText(aborted);
    EXPECT_LT(aborted.written, bigLength);
    EXPECT_TRUE(filler.IsOpen()) << "an abort closes nothing";

    // Opened again, the port writes again, until Close cuts the write short.
    filler.Close();
    OpenPort(filler, 4);
    auto second =
        std::async(std::launch::async, [&] { return filler.Write(big.data(), bigLength); });
    ASSERT_EQ(second.wait_for(300ms), std::future_status::timeout) << "it waits for room";
    filler.Close();
    AwaitOrDie(second, "a write when the port closed");
    const WriteResult closed = second.get();
    EXPECT_EQ(closed.fault, WriteResult::Fault::Closed) << WriteFaultText(closed);
    EXPECT_LT(closed.written, bigLength);
}

// Opens that overlap share one opening: both succeed, and one Close closes
// the port they opened.
TEST_F(CommPortWin32Test, OverlappingOpensShareOneOpening) {
    CCommPort port;
    port.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
    auto other = std::async(std::launch::async, [&] { return port.Open(); });
    const int mine = port.Open();
    AwaitOrDie(other, "an overlapping Open");
    EXPECT_EQ(mine, 1) << port.ErrorText();
    EXPECT_EQ(other.get(), 1) << port.ErrorText();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.DeviceHandle(), nullptr);
    // And a failed opening is every overlapping Open's outcome.
    port.SetLineSettings({3, {115200, 8, 0, 0, kFlowNone}});
    auto missing = std::async(std::launch::async, [&] { return port.Open(); });
    EXPECT_EQ(port.Open(), 0);
    AwaitOrDie(missing, "an overlapping Open of a missing device");
    EXPECT_EQ(missing.get(), 0);
    EXPECT_EQ(port.ErrorText(), "COM3: no such device");
}

TEST_F(CommPortWin32Test, AWakeEndsAWaitAtOnce) {
    CCommPort port;
    OpenPort(port, 1);
    CWakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    // Open set the port's own state event: the first wait sees it and returns.
    (void)port.WaitForInput(0, wake);
    auto waiter = std::async(std::launch::async, [&] { return port.WaitForInput(-1, wake); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout) << "it waits for something";
    wake.Signal();
    AwaitOrDie(waiter, "a wait given a wake-up");
    EXPECT_EQ(waiter.get(), 0);
    EXPECT_TRUE(port.IsOpen());
    // The wake-up stays set until its owner clears it.
    EXPECT_EQ(port.WaitForInput(-1, wake), 0);
    wake.Clear();
}

TEST_F(CommPortWin32Test, CloseEndsAWaitAndAWriteInProgress) {
    CCommPort port;
    OpenPort(port, 1);
    (void)port.WaitForInput(0, kNoWake);
    auto waiter = std::async(std::launch::async, [&] { return port.WaitForInput(-1, kNoWake); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout) << "it waits for something";
    port.Close();
    AwaitOrDie(waiter, "a wait when the port closed");
    EXPECT_EQ(waiter.get(), 0);
    EXPECT_FALSE(port.IsOpen());
    // Open again, the port works as before.
    OpenPort(port, 1);
    CCommPort right;
    OpenPort(right, 2);
    const uint8_t byte = 0x42;
    ASSERT_TRUE(right.Write(&byte, 1).Complete(1));
    EXPECT_EQ(ReadCount(port, 1), std::vector<uint8_t>{byte});
}

} // namespace
