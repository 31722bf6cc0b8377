// CCommPort over real pseudo-terminals: opening, the line it sets, bytes both
// ways, and the reasons it gives when a device does not open.

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "serial/CommPort.h"
#include "serial/LineConfig.h"
#include "support/DescriptorIo.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TempSettingsDir.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 5000ms; // generous: a loaded machine may be slow

// Gathers input in pieces, because Read returns at once with whatever is queued. At the deadline
// it returns what it has, so a missing byte fails the caller's comparison instead of hanging the
// run. It may return more than count, as each Read asks for up to 512 bytes; surplus bytes then
// fail the comparison too.
std::vector<uint8_t> ReadPort(CCommPort& port, size_t count) {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        uint8_t buf[512];
        const uint32_t n = port.Read(buf, static_cast<uint32_t>(sizeof buf));
        got.insert(got.end(), buf, buf + n);
        if (n == 0) {
            // Sleeps up to 50 ms, with no wake descriptor (-1). The result is not needed: the loop
            // reads again and checks the deadline whichever way the wait ended.
            port.WaitForInput(50, -1);
        }
    }
    return got;
}

// The device's exclusive-open flag (TIOCEXCL), seen through the test's own descriptor.
int Exclusive(int fd) {
    // A failed ioctl gives -1, which matches neither the 0 nor the 1 the tests expect.
    int flag = -1;
    return ioctl(fd, TIOCGEXCL, &flag) == 0 ? flag : -1;
}

// Counts upwards from first and wraps after 255: Iota(256) holds each byte value once, and
// Iota(15, 10) is 10 to 24.
std::vector<uint8_t> Iota(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Gives each test a port aimed at the slave side of a fresh pseudo-terminal but not yet opened.
// The pty object plays the far end, and its own slave descriptor lets a test look at the device
// independently of the port.
class CommPortPty : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a pair
        // that was not made.
        ASSERT_TRUE(pty.Ok());
        port.SetDevicePath(pty.SlavePath());
        port.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
    }

    // Reads the line through the test's descriptor and not the port's. Terminal settings belong to
    // the device, so this shows what really took effect, also after the port has closed.
    LineTermios DeviceLine() const {
        LineTermios line;
        EXPECT_EQ(ReadLineTermios(pty.Slave(), &line), 0);
        return line;
    }

    TempSettingsDir settings; // keeps every test away from the user's settings
    // Declared before port and so destroyed after it: the port never outlives the device it may
    // still have open.
    PtyPair pty;
    CCommPort port;
};

TEST_F(CommPortPty, EveryByteValuePassesBothWays) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.LastError(), CCommPort::Error::None);

    // The full range includes the bytes a terminal in its usual mode would act on, such as 0x03,
    // 0x0D, 0x11 and 0x13.
    const std::vector<uint8_t> all = Iota(256);
    EXPECT_TRUE(port.Write(all.data(), static_cast<uint32_t>(all.size())).Complete(256));
    EXPECT_EQ(pty.Read(all.size(), kPatience), all);

    ASSERT_TRUE(pty.Write(all));
    EXPECT_EQ(ReadPort(port, all.size()), all);
}

TEST_F(CommPortPty, ReadTakesAtMostTheCountAskedAndNeverWaits) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    uint8_t buf[100] = {};
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u) << "nothing queued";

    ASSERT_TRUE(pty.Write(Iota(25)));
    // Without this wait the first Read could come before all 25 bytes had arrived and return fewer
    // than 10.
    ASSERT_TRUE(WaitQueued(port.DeviceHandle(), 25, kPatience));
    ASSERT_EQ(port.Read(buf, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), Iota(10));
    EXPECT_EQ(Queued(port.DeviceHandle()), 15) << "the rest stays queued";
    // Asking for 100 with 15 queued returns the 15; a short count is a normal result and no error.
    ASSERT_EQ(port.Read(buf, 100), 15u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 15), Iota(15, 10));
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(port.Read(buf, 0), 0u);
}

TEST_F(CommPortPty, ReadAndWriteOnAClosedPortDoNothing) {
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u) << "never opened";
    EXPECT_EQ(port.Write(buf, sizeof buf).fault, WriteResult::Fault::Closed);
    // Nothing to compare here: the call only has to return on a port that was never opened.
    port.Purge();

    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.DeviceHandle(), -1);
    EXPECT_FALSE(port.IsOpen());
    const WriteResult closed = port.Write(buf, sizeof buf);
    EXPECT_EQ(closed.written, 0u);
    EXPECT_EQ(closed.fault, WriteResult::Fault::Closed);
    // The test's own slave descriptor keeps the device alive after Close, so these bytes really
    // are queued and the 0 from Read below comes from the closed port, not from an empty line.
    ASSERT_TRUE(pty.Write({9, 9}));
    ASSERT_TRUE(WaitQueued(pty.Slave(), 2, kPatience));
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u) << "closed: bytes stay with the device";
    EXPECT_EQ(pty.Read(1, 50ms).size(), 0u) << "nothing was written";
}

TEST_F(CommPortPty, PurgeDiscardsWhatIsQueued) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    ASSERT_TRUE(pty.Write(Iota(40)));
    // All 40 bytes must be there before the purge; one that arrived after it would stay queued and
    // fail the check.
    ASSERT_TRUE(WaitQueued(port.DeviceHandle(), 40, kPatience));
    port.Purge();
    EXPECT_EQ(Queued(port.DeviceHandle()), 0);
    uint8_t buf[64];
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);

    ASSERT_TRUE(pty.Write({0x55}));
    EXPECT_EQ(ReadPort(port, 1), std::vector<uint8_t>{0x55}) << "the port still works";
}

// A purge takes back no answer: what was written still reaches the other end,
// also when it was still queued there.
TEST_F(CommPortPty, PurgeKeepsWhatWasWritten) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    const std::vector<uint8_t> answer(8000, 0x5A); // more than the other end takes at once
    // The write has to complete although nobody has read from the far end yet; the bytes are
    // fetched only in the last line.
    ASSERT_TRUE(port.Write(answer.data(), static_cast<uint32_t>(answer.size())).Complete(8000));
    ASSERT_TRUE(pty.Write(Iota(20)));
    ASSERT_TRUE(WaitQueued(port.DeviceHandle(), 20, kPatience));
    // The purge comes after WaitSent, so the test covers output already handed on and does not ask
    // what a purge does to bytes still on their way.
    port.WaitSent();
    port.Purge();
    EXPECT_EQ(Queued(port.DeviceHandle()), 0) << "the input is flushed";
    EXPECT_EQ(pty.Read(8000, kPatience), answer);
}

TEST_F(CommPortPty, OpenDiscardsBytesThatCameBefore) {
    ASSERT_TRUE(pty.Write(Iota(30)));
    // Makes sure the bytes are queued before Open, so that it is the opening that removes them.
    ASSERT_TRUE(WaitQueued(pty.Slave(), 30, kPatience));
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    uint8_t buf[64];
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
}

TEST_F(CommPortPty, OpenCloseOpen) {
    EXPECT_EQ(port.Close(), 1) << "closing a port never opened is harmless";
    // Repeating the cycle shows that a close leaves nothing behind that would stop the next open.
    // The round number leads the bytes sent, so leftovers of an earlier round would not match.
    for (int round = 0; round < 3; ++round) {
        ASSERT_NE(port.Open(), 0) << port.ErrorText();
        EXPECT_GE(port.DeviceHandle(), 0);
        EXPECT_EQ(Exclusive(pty.Slave()), 1);
        const std::vector<uint8_t> bytes = {static_cast<uint8_t>(round), 0x02, 0x03};
        EXPECT_TRUE(port.Write(bytes.data(), 3).Complete(3));
        EXPECT_EQ(pty.Read(3, kPatience), bytes);
        EXPECT_EQ(port.Close(), 1);
        // The second Close finds the port already closed and must still return 1.
        EXPECT_EQ(port.Close(), 1);
        EXPECT_EQ(port.DeviceHandle(), -1);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(Exclusive(pty.Slave()), 0) << "the flag would keep others out";
    }
}

TEST_F(CommPortPty, EmptyWriteOnAnOpenPortSucceeds) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    // The pointer is valid and only the length is zero, so this tests the empty count and not a
    // null buffer.
    const uint8_t byte = 0;
    EXPECT_TRUE(port.Write(&byte, 0).Complete(0));
}

// Every speed of the settings' table reaches the device, and the write
// time-out multiplier follows it.
TEST_F(CommPortPty, EverySpeedOfTheSettingsReadsBack) {
    // The multipliers are milliseconds a byte and equal 1382400 / speed rounded down: 1382400 /
    // 110 gives 12567, 1382400 / 256000 gives 5. Rounding makes 56000 and 57600 share 24.
    const struct {
        uint32_t speed;
        uint32_t multiplier;
    } cases[] = {{110, 12567}, {300, 4608}, {600, 2304}, {1200, 1152}, {2400, 576},
                 {4800, 288},  {9600, 144}, {14400, 96}, {19200, 72},  {28800, 48},
                 {38400, 36},  {56000, 24}, {57600, 24}, {115200, 12}, {256000, 5}};
    for (const auto& c : cases) {
        port.SetLineSettings({1, {c.speed, 8, kParityNone, kStopBitsOne, kFlowNone}});
        EXPECT_EQ(port.WriteTimeoutMultiplier(), c.multiplier) << c.speed;
        ASSERT_NE(port.Open(), 0) << c.speed << ": " << port.ErrorText();
        const LineTermios line = DeviceLine();
        // Speeds are compared as plain numbers because some of them, such as 28800 and 256000,
        // have no B constant in termios.
        EXPECT_EQ(line.ospeed, c.speed);
        EXPECT_EQ(line.ispeed, c.speed);
        // New settings take effect at an opening, so the port has to be closed before the next
        // row.
        port.Close();
    }
}

TEST_F(CommPortPty, LineFieldsReachTheDevice) {
    const struct {
        const char* name;
        uint8_t dataBits, parity, stopBits, flow;
        // The On bits must all be set and the Off bits all clear on the device. A mask of 0 checks
        // nothing, so bits named in neither mask are left open.
        tcflag_t cflagOn, cflagOff, iflagOn, iflagOff;
    } cases[] = {
        {"8N1 no flow", 8, kParityNone, kStopBitsOne, kFlowNone, 0, CSTOPB | CRTSCTS, 0,
         IXON | IXOFF},
        {"two stop bits", 8, kParityNone, kStopBitsTwo, kFlowNone, CSTOPB, CRTSCTS, 0,
         IXON | IXOFF},
        // Chosen, never applied: the STB's frames carry 0x11 and 0x13.
        {"XOn/XOff", 8, kParityNone, kStopBitsOne, kFlowXonXoff, 0, CRTSCTS | CSTOPB, 0,
         IXON | IXOFF},
        {"hardware", 8, kParityEven, kStopBitsOne, kFlowHardware, CRTSCTS, CSTOPB, 0, IXON | IXOFF},
    };
    for (const auto& c : cases) {
        port.SetLineSettings({1, {19200, c.dataBits, c.parity, c.stopBits, c.flow}});
        ASSERT_NE(port.Open(), 0) << c.name << ": " << port.ErrorText();
        const LineTermios line = DeviceLine();
        EXPECT_EQ(line.cflag & c.cflagOn, c.cflagOn) << c.name;
        EXPECT_EQ(line.cflag & c.cflagOff, 0u) << c.name;
        EXPECT_EQ(line.iflag & c.iflagOn, c.iflagOn) << c.name;
        EXPECT_EQ(line.iflag & c.iflagOff, 0u) << c.name;
        // Any of these would break binary traffic: ICANON holds input back until a line ends, ECHO
        // sends it back to the far end, and ISIG turns bytes such as 0x03 into signals.
        EXPECT_EQ(line.lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.name << ": not raw";
        EXPECT_EQ(line.oflag & OPOST, 0u) << c.name;
        // ICRNL would turn a received 0x0D into 0x0A, and ISTRIP would cut 0x80 down to 0x00.
        EXPECT_EQ(line.iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u) << c.name;
        // The two characters are set even in the rows that leave flow control off.
        EXPECT_EQ(line.startChar, 0x11) << c.name;
        EXPECT_EQ(line.stopChar, 0x13) << c.name;
        port.Close();
    }
}

TEST_F(CommPortPty, OneAndAHalfStopBitsOnlyWithFiveDataBits) {
    // Stop-bit code 1 means 1.5 bits and code 0 means one, so this asks for 8N1.5.
    port.SetLineSettings({1, {115200, 8, 0, 1, kFlowNone}});
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastError(), CCommPort::Error::SettingsRefused);
    // The program refuses this, not the device, and says so.
    EXPECT_EQ(port.ErrorText(), pty.SlavePath() +
                                    ": the line settings (115200 bit/s, 8N1.5) cannot be used: "
                                    "1.5 stop bits need 5 data bits, not 8");
    EXPECT_EQ(port.DeviceHandle(), -1);
    EXPECT_FALSE(port.IsOpen());
    // A refused open must not leave the exclusive flag set, or the second port below would find
    // the device busy.
    EXPECT_EQ(Exclusive(pty.Slave()), 0);

    CCommPort other; // the refused open let the device go
    other.SetDevicePath(pty.SlavePath());
    other.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
    EXPECT_NE(other.Open(), 0) << other.ErrorText();
    other.Close();

    port.SetLineSettings({1, {300, 5, 0, 1, kFlowNone}});
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    // termios has one flag for more than one stop bit, so 1.5 bits show on the device as CSTOPB.
    EXPECT_NE(DeviceLine().cflag & CSTOPB, 0u);
}

// A code no line has keeps the stored one; the rest is taken as given. The
// settings' flow choice reaches the port as its code.
TEST(CommPortSettings, SetLineSettingsStoresWhatIsInRange) {
    // Parity, stop bits and flow here differ from what most rows pass in, so a field that was kept
    // can be told from one that was taken or reset to a default.
    const LineSettings start{1, {115200, 8, kParityOdd, kStopBitsTwo, kFlowHardware}};
    const struct {
        const char* name;
        LineSettings in;
        LineSettings want;
    } cases[] = {
        {"all in range, flow none",
         {2, {9600, 7, kParityEven, kStopBitsOne, kFlowNone}},
         {2, {9600, 7, kParityEven, kStopBitsOne, kFlowNone}}},
        {"flow choice XOn/XOff stores 4",
         {1, {9600, 8, kParityNone, kStopBitsOneAndHalf, FlowCodeOfChoice(kFlowChoiceXonXoff)}},
         {1, {9600, 8, kParityNone, kStopBitsOneAndHalf, 4}}},
        {"flow choice hardware stores 1",
         {1, {9600, 8, kParityNone, kStopBitsOne, FlowCodeOfChoice(kFlowChoiceHardware)}},
         {1, {9600, 8, kParityNone, kStopBitsOne, 1}}},
        {"flow choice none stores 0",
         {1, {9600, 8, kParityNone, kStopBitsOne, FlowCodeOfChoice(kFlowChoiceNone)}},
         {1, {9600, 8, kParityNone, kStopBitsOne, 0}}},
        {"flow choice 5 kept",
         {1, {9600, 8, kParityNone, kStopBitsOne, FlowCodeOfChoice(5)}},
         {1, {9600, 8, kParityNone, kStopBitsOne, kFlowHardware}}},
        {"flow code 2 kept",
         {1, {9600, 8, kParityNone, kStopBitsOne, 2}},
         {1, {9600, 8, kParityNone, kStopBitsOne, kFlowHardware}}},
        {"parity 3 kept",
         {1, {9600, 8, 3, kStopBitsOne, kFlowNone}},
         {1, {9600, 8, kParityOdd, kStopBitsOne, kFlowNone}}},
        {"stop bits 7 kept",
         {1, {9600, 8, kParityNone, 7, kFlowNone}},
         {1, {9600, 8, kParityNone, kStopBitsTwo, kFlowNone}}},
    };
    for (const auto& c : cases) {
        CCommPort port;
        port.SetLineSettings(start);
        // Goes over the stored start values, and each field is judged by itself: with stop bits 7
        // the speed still changes to 9600 and the parity to none, while the two stop bits stay.
        port.SetLineSettings(c.in);
        const LineSettings got = port.GetLineSettings();
        EXPECT_EQ(got.portNumber, c.want.portNumber) << c.name;
        EXPECT_EQ(got.line.baudRate, c.want.line.baudRate) << c.name;
        EXPECT_EQ(got.line.dataBits, c.want.line.dataBits) << c.name;
        EXPECT_EQ(got.line.parity, c.want.line.parity) << c.name;
        EXPECT_EQ(got.line.stopBits, c.want.line.stopBits) << c.name;
        EXPECT_EQ(got.line.flowControl, c.want.line.flowControl) << c.name;
        EXPECT_FALSE(port.IsOpen()) << c.name;
    }
}

TEST(CommPortSettings, ConstructionValues) {
    CCommPort port;
    // The handle is 0 before the first opening but -1 after a close or a failed open, so it does
    // not tell whether the port is open; IsOpen does.
    EXPECT_EQ(port.DeviceHandle(), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.GetLineSettings() ==
                (LineSettings{1, {115200, 8, kParityNone, kStopBitsOne, kFlowXonXoff}}));
    EXPECT_EQ(port.DisplayName(), "COM1");
    EXPECT_EQ(port.LastError(), CCommPort::Error::None);
}

TEST_F(CommPortPty, SettingsWhileOpenWaitForTheNextOpen) {
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    // Stop-bit code 2 means two bits. Both the speed and CSTOPB differ from the open line, so
    // either one would show a change made too early.
    port.SetLineSettings({1, {9600, 8, 0, 2, kFlowNone}});
    EXPECT_EQ(DeviceLine().ospeed, 115200u);
    EXPECT_EQ(DeviceLine().cflag & CSTOPB, 0u);
    port.Close();
    ASSERT_NE(port.Open(), 0) << port.ErrorText();
    EXPECT_EQ(DeviceLine().ospeed, 9600u);
    EXPECT_NE(DeviceLine().cflag & CSTOPB, 0u);
}

TEST_F(CommPortPty, ComNameThroughTheSettingsLink) {
    settings.Link("com1", pty.SlavePath());
    CCommPort first;
    first.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
    // No device path is set on this port, so it finds the device from port number 1 and the com1
    // link in this directory.
    first.SetComLinkDirectory(settings.Path());
    EXPECT_EQ(first.DevicePath(), settings.Path() + "/com1");
    EXPECT_EQ(first.DisplayName(), "COM1");
    ASSERT_NE(first.Open(), 0) << first.ErrorText();
    ASSERT_TRUE(pty.Write({0x02, 0x01, 0x03}));
    EXPECT_EQ(ReadPort(first, 3), (std::vector<uint8_t>{0x02, 0x01, 0x03}));

    // The same device a second time, by COM name and by path: busy.
    CCommPort second;
    second.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
    second.SetComLinkDirectory(settings.Path());
    EXPECT_EQ(second.Open(), 0);
    EXPECT_EQ(second.LastError(), CCommPort::Error::Busy);
    EXPECT_EQ(second.ErrorText(),
              "COM1 (" + pty.SlavePath() + "): busy (another program has it open)");
    EXPECT_EQ(second.DeviceHandle(), -1);
    // The fixture's port goes straight to the slave path, without a link; the claim lies on the
    // device, so the way that leads to it makes no difference.
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastError(), CCommPort::Error::Busy);

    // The first one is unharmed, still exclusive.
    EXPECT_EQ(Exclusive(pty.Slave()), 1);
    EXPECT_TRUE(first.Write("ok", 2).Complete(2));
    EXPECT_EQ(pty.Read(2, kPatience), (std::vector<uint8_t>{'o', 'k'}));
    first.Close();
    // The same object that was refused opens once the first port lets go; a failed open needs no
    // new setup.
    EXPECT_NE(second.Open(), 0) << second.ErrorText();
}

TEST_F(CommPortPty, MissingDevicesSayWhy) {
    // Nothing creates this name in the temporary directory, so it is sure to be missing.
    const std::string gone = settings.Path() + "/no-such-tty";
    port.SetDevicePath(gone);
    // While a device path is set it serves as the display name; the COM name returns once the path
    // is cleared, as the last check shows.
    EXPECT_EQ(port.DisplayName(), gone);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastError(), CCommPort::Error::NoDevice);
    EXPECT_EQ(port.ErrorText(), gone + ": no such device");
    EXPECT_EQ(port.DeviceHandle(), -1);
    EXPECT_FALSE(port.IsOpen());

    // COM2 with a link to a device that is not there (an unplugged adapter).
    settings.Link("com2", gone);
    CCommPort com2;
    com2.SetLineSettings({2, {115200, 8, 0, 0, kFlowNone}});
    com2.SetComLinkDirectory(settings.Path());
    EXPECT_EQ(com2.Open(), 0);
    EXPECT_EQ(com2.LastError(), CCommPort::Error::NoDevice);
    EXPECT_EQ(com2.ErrorText(), "COM2 (" + gone + "): no such device (the link " + settings.Path() +
                                    "/com2 points to nothing)");

    // A device that is no serial line.
    port.SetDevicePath("/dev/null");
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastError(), CCommPort::Error::Other);
    EXPECT_EQ(port.ErrorText(), "/dev/null: not a serial device");

    // Resolving again once the path is cleared.
    port.SetDevicePath("");
    EXPECT_EQ(port.DisplayName(), "COM1");
}

// A pseudo-terminal belongs to the group tty, not dialout: joining dialout
// would not help, so the message does not suggest it.
TEST_F(CommPortPty, PermissionDeniedOnADeviceOutsideDialout) {
    // Permission bits do not stop root, so the open below would succeed and prove nothing.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens any device";
    }
    TempDir dir;
    const std::string locked = dir.Path() + "/locked";
    // The port is given a link in the temporary directory, and the expected text shows that the
    // error names the path as given and not the slave behind it.
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), locked.c_str()), 0);
    // Takes all rights from the slave itself. Rights are checked when a device is opened, so the
    // descriptors the fixture already holds go on working.
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
    port.SetDevicePath(locked);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastError(), CCommPort::Error::PermissionDenied);
    // The comparison is exact, so a hint about a group added after "permission denied" would fail
    // it.
    EXPECT_EQ(port.ErrorText(), locked + ": permission denied");
}

} // namespace
