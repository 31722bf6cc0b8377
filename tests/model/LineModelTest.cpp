// The line's model over a real pseudo-terminal, without a window: connecting
// and disconnecting, what the rows say, the mode items' marks, settings that
// take a line in use to the new port and clear an old port's complaint.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "link/engine/StbLink.h"
#include "model/LineModel.h"
#include "serial/CommPort.h"
#include "serial/ReconnectingPort.h"
#include "settings/SettingCfg.h"
#include "support/PtyPair.h"
#include "support/TempSettingsDir.h"

namespace {

struct Line {
    TempSettingsDir settings;
    CCommPort port;
    CReconnectingPort portLine{port};
    CStbLink link;
    CLineModel model{port, portLine, link};
    std::atomic<int> changes{0};

    Line() {
        model.SetChangedHandler([this] { ++changes; });
    }
    // COM1 as the settings record has it (index 0), its link made to lead to path.
    void PointCom1At(const std::string& path) {
        settings.Link("com1", path);
        model.UseSettings(CSettingCfg{});
    }
};

TEST(LineModel, ConnectAndDisconnectSayTheSameInEveryRow) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Line line;
    line.PointCom1At(pty.SlavePath());
    const std::string device = std::filesystem::canonical(pty.SlavePath()).string();

    EXPECT_STREQ(line.model.ConnectItemText(), "Connect");
    EXPECT_EQ(line.model.Rows().state,
              "not connected (COM1 " + device + ") | download mode: no file chosen");

    line.model.ToggleConnect();
    line.model.OnPortEvent(PortEventKind::Opened, "COM1"); // as the engine tells it
    ASSERT_TRUE(line.port.IsOpen()) << line.model.Rows().message;
    EXPECT_STREQ(line.model.ConnectItemText(), "Disconnect");
    EXPECT_EQ(line.model.Rows().message, "Ready");
    EXPECT_EQ(line.model.Rows().state.rfind("COM1 " + device + ", ", 0), 0u)
        << line.model.Rows().state;

    line.model.ToggleConnect();
    EXPECT_FALSE(line.port.IsOpen());
    EXPECT_STREQ(line.model.ConnectItemText(), "Connect");
    EXPECT_EQ(line.model.Rows().message, "Disconnected - Setting > Connect opens the port again");
    EXPECT_GT(line.changes.load(), 0);
}

TEST(LineModel, APortThatDoesNotOpenSaysWhyAndWhatNext) {
    Line line;
    line.PointCom1At(line.settings.ConfigHome() + "/no-such-device");
    EXPECT_FALSE(line.model.OpenPort());
    const std::string message = line.model.Rows().message;
    EXPECT_EQ(message.rfind("COM1", 0), 0u) << message;
    EXPECT_NE(message.find(kPortNextStep), std::string::npos) << message;
    EXPECT_STREQ(line.model.ConnectItemText(), "Connect");
}

// The report names the device the link led to when the port opened, and the
// link, even after the link was pointed elsewhere.
TEST(LineModel, TheReportNamesTheDeviceOpenedAndItsLink) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Line line;
    line.PointCom1At(pty.SlavePath());
    ASSERT_TRUE(line.model.OpenPort());
    line.model.OnPortEvent(PortEventKind::Opened, "COM1");
    const std::string link = line.settings.Path() + "/com1";
    std::filesystem::remove(link);
    line.settings.Link("com1", "/dev/null");

    const ReportPort reported = line.model.ReportedPort();
    EXPECT_EQ(reported.name, "COM1");
    EXPECT_EQ(reported.device,
              std::filesystem::canonical(pty.SlavePath()).string() + " via " + link);
}

TEST(LineModel, SettingsTakeALineInUseToTheNewPortAndClearAnOldComplaint) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    Line line;
    line.PointCom1At(line.settings.ConfigHome() + "/gone");
    ASSERT_FALSE(line.model.OpenPort()); // the complaint about the old port

    std::filesystem::remove(line.settings.Path() + "/com1");
    line.settings.Link("com1", first.SlavePath());
    line.model.ApplySettings(CSettingCfg{}, true, "");
    EXPECT_FALSE(line.port.IsOpen()); // a closed line waits for Connect
    EXPECT_EQ(line.model.Rows().message, "Settings taken; Setting > Connect opens COM1");

    ASSERT_TRUE(line.model.OpenPort());
    std::filesystem::remove(line.settings.Path() + "/com1");
    line.settings.Link("com1", second.SlavePath());
    line.model.ApplySettings(CSettingCfg{}, true, "");
    ASSERT_TRUE(line.port.IsOpen()) << line.model.Rows().message;
    EXPECT_EQ(line.port.OpenedPath(), line.settings.Path() + "/com1");
    line.model.OnPortEvent(PortEventKind::Opened, "COM1");
    EXPECT_EQ(line.model.ReportedPort().device.rfind(
                  std::filesystem::canonical(second.SlavePath()).string(), 0),
              0u);
    EXPECT_EQ(line.model.Rows().message, "Ready");
}

TEST(LineModelFiles, AChosenFileIsCheckedAtOnce) {
    Line line;
    const std::string dir = line.settings.ConfigHome();
    const std::string bad = dir + "/bad.ser";
    const std::string good = dir + "/good.ser";
    std::ofstream(bad) << "1000001,7\n1000002;7\n";
    std::ofstream(good) << "1000001,7\n";
    line.model.FileChosen(kLinkModeSerial, bad);
    const std::string message = line.model.Rows().message;
    EXPECT_NE(message.find("bad.ser: line 2"), std::string::npos) << message;
    EXPECT_NE(message.find("Open SER chooses another"), std::string::npos) << message;
    line.model.FileChosen(kLinkModeSerial, good);
    EXPECT_EQ(line.model.Rows().message, "good.ser is the serial-number list");
}

// In serial and erase mode the image row gives way to what was sent.
TEST(LineModelRows, SerialAndEraseModesShowWhatWasSentNotTheImage) {
    Line line;
    EXPECT_EQ(line.model.Rows().serial, "");
    line.model.ChooseMode(ModeItem::DownloadSerialNo);
    EXPECT_EQ(line.model.Rows().serial, "Serial numbers: none given yet");
    line.model.OnSerialRecord("1000017,7", 3, 500);
    const uint8_t data[10] = {};
    line.model.OnWrite(AnswerKind::SerialData, data, 10, WriteResult{10});
    EXPECT_EQ(line.model.Rows().serial, "Serial number sent: 1000017,7 (3 of 500)");

    line.model.ChooseMode(ModeItem::EraseKey);
    EXPECT_EQ(line.model.Rows().serial, "Erase: no STB erased yet");
    EXPECT_NE(line.model.Rows().state.find("erase mode"), std::string::npos);
    line.model.OnWrite(AnswerKind::EraseData, data, 10, WriteResult{10});
    EXPECT_EQ(line.model.Rows().serial, "Erase sent: the STB erases its key data (1 this run)");
}

// Three states, at most one mark; the checked item goes back to download.
TEST(LineModel, ModeItemsMoveBetweenThreeStatesAndTheMarksFollow) {
    Line line;
    struct Step {
        ModeItem item;
        bool serial;
        bool erase;
        const char* button;
        LinkMode mode;
        int eraseFlag;
    };
    const Step steps[] = {
        {ModeItem::DownloadSerialNo, true, false, "Open SER", kLinkModeSerial, 0},
        {ModeItem::EraseKey, false, true, "Open SER", kLinkModeSerial, 1},
        {ModeItem::EraseKey, false, false, "Open SDL", kLinkModeDownload, 0},
        {ModeItem::EraseKey, false, true, "Open SER", kLinkModeSerial, 1},
        {ModeItem::DownloadSerialNo, true, false, "Open SER", kLinkModeSerial, 0},
        {ModeItem::DownloadSerialNo, false, false, "Open SDL", kLinkModeDownload, 0},
    };
    int n = 0;
    for (const Step& s : steps) {
        line.model.ChooseMode(s.item);
        const ModeMarks marks = line.model.Marks();
        EXPECT_EQ(marks.serialChecked, s.serial) << "step " << n;
        EXPECT_EQ(marks.eraseChecked, s.erase) << "step " << n;
        EXPECT_STREQ(marks.openButton, s.button) << "step " << n;
        EXPECT_EQ(line.link.Mode(), s.mode) << "step " << n;
        EXPECT_EQ(line.link.EraseKey(), s.eraseFlag) << "step " << n;
        ++n;
    }
}

} // namespace

// Typed keys reach the engine only while the user lets them; when the engine
// takes no more (a flood nobody reads), the message row says so.
TEST(LineModelKeys, TypedKeysGoToTheEngineOnlyWhileTurnedOn) {
    Line line;
    const std::string flood(1 << 20, 'a');
    line.model.SetKeysToStb(false);
    EXPECT_FALSE(line.model.TypeKeys(flood));
    EXPECT_EQ(line.model.Rows().message, "Ready");

    line.model.SetKeysToStb(true);
    EXPECT_TRUE(line.model.TypeKeys("\r"));
    EXPECT_FALSE(line.model.TypeKeys(flood));
    EXPECT_EQ(line.model.Rows().message,
              "Keys not sent: the STB is not taking them as fast as they are typed");
}

// A quick Disconnect and Connect to another device may pass the engine's
// loop unseen (it tells no opening then): the rows still name the device
// opened last, never the one before.
TEST(LineModel, AReconnectUnseenByTheEngineStillNamesTheNewDevice) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    Line line;
    line.PointCom1At(first.SlavePath());
    ASSERT_TRUE(line.model.OpenPort());
    line.model.OnPortEvent(PortEventKind::Opened, "COM1");

    std::filesystem::remove(line.settings.Path() + "/com1");
    line.PointCom1At(second.SlavePath());
    line.model.ToggleConnect();
    line.model.ToggleConnect();
    ASSERT_TRUE(line.port.IsOpen()) << line.model.Rows().message;
    const std::string device = std::filesystem::canonical(second.SlavePath()).string();
    EXPECT_EQ(line.model.Rows().state.rfind("COM1 " + device + ", ", 0), 0u)
        << line.model.Rows().state;
}

// After the Com Port dialog's OK: a saved choice is read back from the file
// (as every later start reads it); one the file did not take applies as the
// dialog gave it, and the message row says it lasts until the program ends.
TEST(LineModel, TheDialogsChoiceAppliesFromTheFileOrAsGivenWhenNotSaved) {
    Line line;
    ChosenSettings chosen;
    chosen.port = 0;
    chosen.baud = 6; // 9600
    chosen.dataBits = 3;
    chosen.saved = false;
    line.model.ApplyChosenSettings(chosen);
    EXPECT_EQ(line.port.GetLineSettings().line.baudRate, 9600u);
    EXPECT_NE(line.model.Rows().message.find("could not be saved"), std::string::npos)
        << line.model.Rows().message;

    line.settings.WriteComSettings({0, 8, 3, 0, 0, 0}); // 19200 in the file
    chosen.saved = true;
    line.model.ApplyChosenSettings(chosen);
    EXPECT_EQ(line.port.GetLineSettings().line.baudRate, 19200u);
    EXPECT_EQ(line.model.Rows().message, "Settings taken; Setting > Connect opens COM1");
}
