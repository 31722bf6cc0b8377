// The wait for a device that went away, on Windows: under Wine, COM5 of
// PtyComRig.cpp hangs up when it receives a byte and is at once replaced by
// a fresh line under the same name, as an adapter pulled and plugged in
// again. Wine announces no device arrivals, so these tests exercise the
// port's own tries. Nothing here measures time.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "link/platform/WakeEvent.h"
#include "serial/CommPort.h"
#include "serial/ReconnectingPort.h"

namespace {

using Notice = CReconnectingPort::Notice;
using Told = std::vector<std::pair<Notice, std::string>>;

const LineSettings kCom5{5, {115200, 8, kParityNone, kStopBitsOne, kFlowNone}};

class ReconnectingPortWin32Test : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DVKOVA_WINE_COM_RIG") == nullptr) {
            GTEST_SKIP() << "needs the COM ports of scripts/test-windows.sh";
        }
        line.SetEnabled(true);
        line.SetNoticeHandler(
            [this](Notice notice, const std::string& text) { told.emplace_back(notice, text); });
        port.SetLineSettings(kCom5);
        ASSERT_EQ(port.Open(), 1) << port.ErrorText();
    }

    // Sends COM5 the byte that hangs it up; true once the wait has said so.
    bool LoseTheDevice() {
        const uint8_t trigger = 0x55;
        if (!line.Write(&trigger, 1).Complete(1)) {
            return false;
        }
        for (int i = 0; i < 50; ++i) {
            const int result = line.WaitForInput(100, kNoWake);
            if (result < 0) {
                return true;
            }
            uint8_t drop = 0;
            (void)line.Read(&drop, 1);
        }
        return false;
    }

    // Waits, a bounded number of rounds, until the port is open again.
    bool AwaitOpen() {
        for (int i = 0; i < 20 && !port.IsOpen(); ++i) {
            EXPECT_EQ(line.WaitForInput(1000, kNoWake), 0);
        }
        return port.IsOpen();
    }

    size_t Count(Notice notice) const {
        size_t n = 0;
        for (const auto& [kind, text] : told) {
            n += kind == notice ? 1 : 0;
        }
        return n;
    }

    CCommPort port;
    CReconnectingPort line{port};
    Told told;
};

TEST_F(ReconnectingPortWin32Test, ADeviceThatComesBackIsOpenedAgain) {
    ASSERT_TRUE(LoseTheDevice());
    EXPECT_TRUE(line.Waiting());
    EXPECT_EQ(port.LastError(), CCommPort::Error::DeviceLost);
    ASSERT_TRUE(AwaitOpen()) << port.ErrorText();
    EXPECT_FALSE(line.Waiting());
    const Told expected{{Notice::Waiting, "COM5: waiting for the device to come back"},
                        {Notice::Back, "COM5: the device is back; the port is open again"}};
    EXPECT_EQ(told, expected);
    // The port holds the new line: it hangs up in turn, and is waited for again.
    ASSERT_TRUE(LoseTheDevice());
    ASSERT_TRUE(AwaitOpen()) << port.ErrorText();
    EXPECT_EQ(Count(Notice::Back), 2u);
}

TEST_F(ReconnectingPortWin32Test, StopWaitingKeepsThePortClosed) {
    ASSERT_TRUE(LoseTheDevice());
    line.StopWaiting();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(line.WaitForInput(200, kNoWake), 0);
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(line.Waiting());
    EXPECT_TRUE(told.empty());
    // A Connect afterwards opens it as before.
    EXPECT_EQ(port.Open(), 1) << port.ErrorText();
}

// The port reopens with the settings it holds then. A device that is there
// but refuses them is said once, however often it is tried; settings that
// work, and LookAgain, bring it back.
TEST_F(ReconnectingPortWin32Test, ARefusalIsToldOnceAndNewSettingsAreTried) {
    LineSettings refused = kCom5;
    refused.line.baudRate = 56000; // Wine keeps 38400 instead, and the port refuses that
    port.SetLineSettings(refused);
    ASSERT_TRUE(LoseTheDevice());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(line.WaitForInput(600, kNoWake), 0);
    }
    EXPECT_FALSE(port.IsOpen());
    const Told expected{{Notice::Waiting, "COM5: waiting for the device to come back"},
                        {Notice::NotYet, "COM5: the device refused the line settings (56000 "
                                         "bit/s, 8N1); waiting for it to be ready"}};
    EXPECT_EQ(told, expected);

    port.SetLineSettings(kCom5);
    line.LookAgain();
    ASSERT_TRUE(AwaitOpen()) << port.ErrorText();
    EXPECT_EQ(told.back(),
              std::make_pair(Notice::Back,
                             std::string("COM5: the device is back; the port is open again")));
}

} // namespace
