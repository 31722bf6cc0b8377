// Boots through the window program: the simulator plays an STB on a
// pseudo-terminal that COM1 points at; the engine, having no loader image,
// asks through the file bar; the image chosen in the dialog is served. Also
// when the capture file cannot be made, and when the STB's line goes away in
// the middle of a boot and a new one comes: the window waits for it and
// opens it by itself.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <string>

#include "AppTestEnv.h"
#include "SimDriver.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "link/image/Sha256.h"
#include "res/Resource.h"
#include "serial/ReconnectingPort.h"
#include "support/FileContents.h"

namespace {

class BootTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (!SimDriver::Available()) {
            GTEST_SKIP() << "the STB simulator is not built";
        }
    }
    QString WorkFile(const char* name) const {
        return QDir(WorkDir()).filePath(QString::fromLatin1(name));
    }
    QString Com1() const { return QString::fromStdString(SettingsDir() + "/com1"); }
    // A loader image of blocks blocks (with short fields) in the working directory.
    QString MakeImage(const char* blocks) const {
        const QString image = WorkFile("boot.sdl");
        EXPECT_TRUE(SimDriver::Generate(
            {"--make-image", image, "--blocks", QString::fromLatin1(blocks), "--short-fields"}));
        return image;
    }
};

std::string Screen(const CMainFrame& frame) {
    return ScreenText(frame.m_terminal);
}

bool HasRowStarting(const CMainFrame& frame, const std::string& text) {
    for (int row = 0; row < CTerminalModel::kRows; ++row) {
        if (frame.m_terminal.Row(row).rfind(text, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The lowest row that is not blank.
std::string LastRowWithText(const CMainFrame& frame) {
    for (int row = CTerminalModel::kRows - 1; row >= 0; --row) {
        const std::string text = frame.m_terminal.Row(row);
        if (text.find_first_not_of(' ') != std::string::npos) {
            return text;
        }
    }
    return {};
}

size_t CaptureSize() {
    return static_cast<size_t>(QFileInfo(QStringLiteral("dvkovadbg.bin")).size());
}

} // namespace

TEST_F(BootTest, StbBootsFromTheImageChosenWhenTheEngineAsks) {
    const QString image = WorkFile("boot.sdl");
    ASSERT_TRUE(SimDriver::Generate({"--make-image", image, "--blocks", "6"}));
    SimDriver sim;
    ASSERT_TRUE(
        sim.Start(Com1(), {"--expect", image, "--console", "Hello STB\\r\\n", "--timeout", "60"}));

    QString title;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        ChooseFile(dialog, image);
    });
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();

    ASSERT_TRUE(sim.WaitForEnd(90000)) << sim.Output().toStdString();
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output().toStdString();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Open: "))) << title.toStdString();
    EXPECT_EQ(frame.m_wndFileBar.PathEdit()->text(), image);
    const std::string screen = Screen(frame);
    EXPECT_NE(screen.find("<<DATA_REQUEST>>"), std::string::npos) << screen;
    // The console text has scrolled away by now; the capture file holds it.
    QFile capture(QStringLiteral("dvkovadbg.bin"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    EXPECT_TRUE(capture.readAll().startsWith("Hello STB\r\n\x02\x01\x03"));

    // The status bar names the image served and says the boot came to its end.
    QFile served(image);
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QByteArray bytes = served.readAll();
    const std::string sha = CSha256::HexOf(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size()));
    const QString identity = QStringLiteral("Image: boot.sdl, %1 bytes, %2 segments, sha256 %3")
                                 .arg(bytes.size())
                                 .arg(frame.m_link.SegmentCount)
                                 .arg(QString::fromStdString(sha.substr(0, 12)));
    const CStatusPanes* panes = frame.StatusPanes();
    EXPECT_TRUE(WaitFor([&] { return panes->ImageLabel()->text() == identity; }))
        << panes->ImageLabel()->text().toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return panes->BootLabel()->text().startsWith(
            QStringLiteral("Boot done: all %1 segments asked in ").arg(frame.m_link.SegmentCount));
    })) << panes->BootLabel()->text().toStdString();
    EXPECT_FALSE(panes->RepaintHeldBack()); // nothing left to repaint: no timer runs
    EXPECT_TRUE(panes->StateLabel()->text().endsWith(QStringLiteral("download mode: boot.sdl")))
        << panes->StateLabel()->text().toStdString();
}

// A directory where the capture file should be: even root cannot create the
// file. The view says so once; the console text and the boot lose nothing.
TEST_F(BootTest, ABootGoesOnWhenTheCaptureFileCannotBeCreated) {
    ASSERT_TRUE(QDir(WorkDir()).mkdir(QStringLiteral("dvkovadbg.bin")));
    const QString image = MakeImage("6");
    SimDriver sim;
    ASSERT_TRUE(
        sim.Start(Com1(), {"--expect", image, "--console", "Hello STB\\r\\n", "--timeout", "60"}));

    CTerminalApp app;
    std::string screenAtStart; // while the engine waits for the image, nothing scrolls
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        screenAtStart = Screen(*app.MainFrame());
        ChooseFile(dialog, image);
    });
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();

    ASSERT_TRUE(sim.WaitForEnd(90000)) << sim.Output().toStdString();
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Output().toStdString();
    EXPECT_TRUE(sim.Output().contains(QStringLiteral("stbsim: image intact\n")));
    EXPECT_NE(
        screenAtStart.find("<<CAPTURE FILE ERROR>> dvkovadbg.bin: a directory, not a regular file"),
        std::string::npos)
        << screenAtStart;
    EXPECT_NE(screenAtStart.find("Hello STB"), std::string::npos) << screenAtStart;
    EXPECT_TRUE(WaitFor([&] { return HasRowStarting(frame, "<<PORT LOST>>"); })) << Screen(frame);
    EXPECT_NE(Screen(frame).find("<<DATA_REQUEST>>"), std::string::npos) << Screen(frame);
    EXPECT_TRUE(QFileInfo(QStringLiteral("dvkovadbg.bin")).isDir());
    EXPECT_TRUE(QDir(QStringLiteral("dvkovadbg.bin")).isEmpty());
}

// The STB's line goes away in the middle of a boot: the simulator freezes,
// the window reads what was on its way, and then the simulator is killed, so
// its end of the line closes as a pulled cable's would. (Bytes still in the
// kernel when a pty's far end closes are dropped there; the freeze keeps that
// out of the test.) Its link goes too, as a udev name goes with its adapter.
// The window says so in the view and the status bar, and waits for the device
// without its worker going round; the next STB's line, linked as COM1, is
// opened by itself and served whole, into the same capture file.
// "Disconnect" then ends the wait that follows that STB.
TEST_F(BootTest, ALineLostMidBootIsWaitedForAndTheNextStbIsServedWhenItComes) {
    // Every frame goes in two pieces 30 ms apart: a boot of 40 blocks lasts
    // seconds, so the line can be pulled in the middle of it (most often
    // between the two pieces of a frame).
    const QString image = MakeImage("40");
    SimDriver first;
    ASSERT_TRUE(first.Start(Com1(), {"--expect", image, "--verbose", "--split", "--sent",
                                     WorkFile("sent1.bin"), "--console", "first STB\\r\\n",
                                     "--timeout", "60", "--reply-timeout", "60"}));
    WhenShown<QFileDialog>([&](QFileDialog* dialog) { ChooseFile(dialog, image); });
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();

    ASSERT_TRUE(first.WaitForLine(QStringLiteral("stbsim: request 10 "), 90000))
        << first.Output().toStdString();
    first.Freeze();
    const Bytes sent1 = ReadBytes(WorkFile("sent1.bin").toStdString());
    EXPECT_TRUE(WaitFor([&] { return CaptureSize() >= sent1.size(); }));
    ASSERT_TRUE(QFile::remove(Com1()));
    first.Kill();
    ASSERT_TRUE(first.WaitForEnd(30000));
    ASSERT_FALSE(first.Output().contains(QStringLiteral("stbsim: image received")))
        << "the line went before the image was whole";

    const QString waiting = QStringLiteral(": waiting for the device to come back");
    ASSERT_TRUE(WaitFor([&] { return frame.IdleMessage().endsWith(waiting); }, 30000))
        << frame.IdleMessage().toStdString();
    EXPECT_TRUE(frame.IdleMessage().startsWith(QStringLiteral("COM1 (/dev/pts/")))
        << frame.IdleMessage().toStdString();
    EXPECT_TRUE(HasRowStarting(frame, "<<PORT LOST>>")) << Screen(frame);
    EXPECT_TRUE(HasRowStarting(frame, "<<PORT WAITING>> COM1 (")) << Screen(frame);
    EXPECT_FALSE(frame.m_port.IsOpen());
    EXPECT_TRUE(frame.m_portLine.Waiting());
    const size_t captureAtLoss = CaptureSize();
    // Time passes on purpose: a second in which a waiting worker must not go
    // round. It is also four times the time after which a frame cut off by
    // the loss would be judged damaged: nothing is answered to a line that
    // has gone.
    const uint64_t roundsBefore = frame.m_link.LoopRounds();
    QTest::qWait(1000);
    EXPECT_EQ(frame.m_link.LoopRounds(), roundsBefore) << "a waiting worker went round";
    EXPECT_EQ(LastRowWithText(frame).rfind("<<PORT WAITING>>", 0), 0u) << Screen(frame);

    SimDriver second;
    ASSERT_TRUE(
        second.Start(Com1(), {"--expect", image, "--sent", WorkFile("sent2.bin"), "--console",
                              "second STB\\r\\n", "--timeout", "60", "--reply-timeout", "60"}));
    ASSERT_TRUE(WaitFor([&] { return frame.m_port.IsOpen(); }, 30000))
        << frame.IdleMessage().toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return frame.IdleMessage().endsWith(
            QStringLiteral(": the device is back; the port is open again"));
    })) << frame.IdleMessage().toStdString();
    ASSERT_TRUE(second.WaitForEnd(120000)) << second.Output().toStdString();
    EXPECT_EQ(second.ExitCode(), 0) << second.Output().toStdString();
    EXPECT_TRUE(second.Output().contains(QStringLiteral("stbsim: image intact\n")));
    // The port closes itself only once it has read all that came.
    ASSERT_TRUE(WaitFor([&] { return !frame.m_port.IsOpen(); }, 30000));

    // Everything both STBs put on the line, in order. The simulator records a
    // write once the line has taken it; the freeze may fall between the two,
    // so the first STB's part may hold a piece more than it recorded.
    const Bytes sent2 = ReadBytes(WorkFile("sent2.bin").toStdString());
    const Bytes captured = ReadBytes("dvkovadbg.bin");
    ASSERT_EQ(captured.size(), captureAtLoss + sent2.size());
    ASSERT_GE(captureAtLoss, sent1.size());
    EXPECT_LT(captureAtLoss - sent1.size(), 32u);
    EXPECT_TRUE(std::equal(sent1.begin(), sent1.end(), captured.begin()));
    EXPECT_TRUE(std::equal(sent2.begin(), sent2.end(), captured.begin() + captureAtLoss));

    // The second STB's line went too: "Disconnect" ends that wait.
    ASSERT_TRUE(WaitFor([&] { return frame.m_portLine.Waiting(); }));
    emit frame.SettingMenu()->aboutToShow();
    QAction* connect = frame.Action(res::ID_SETTING_CONNECT);
    EXPECT_EQ(connect->text(), QStringLiteral("Disconnect"));
    connect->trigger();
    EXPECT_FALSE(frame.m_portLine.Waiting());
    EXPECT_TRUE(frame.IdleMessage().contains(QStringLiteral("no longer waiting")))
        << frame.IdleMessage().toStdString();
    emit frame.SettingMenu()->aboutToShow();
    EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
}

// Serial-number mode in the window: the list comes from the file dialog, and
// each record handed out shows in the status bar and, with the port's name,
// in the list's ledger. The STB's line is connected only once the mode is
// set, so no start frame meets download mode.
TEST_F(BootTest, EachSerialNumberShowsInTheStatusBarAndTheLedger) {
    const QString list = WorkFile("list.ser");
    ASSERT_TRUE(SimDriver::Generate({"--make-list", list, "--records", "3"}));
    WhenShown<QFileDialog>([&](QFileDialog* dialog) { ChooseFile(dialog, list); });
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    frame.Action(res::ID_SETTING_DOWNLOAD_SERIAL_NO)->trigger();
    ASSERT_TRUE(WaitFor(
        [&] { return frame.m_link.Mode() == kLinkModeSerial; })); // the worker wires the bar

    SimDriver sim;
    ASSERT_TRUE(sim.Start(
        Com1(), {"--mode", "serial", "--count", "2", "--timeout", "60", "--linger", "30"}));
    if (frame.m_port.IsOpen()) {
        frame.Action(res::ID_SETTING_CONNECT)->trigger(); // COM1 opened before it led to the STB
    }
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    ASSERT_TRUE(frame.m_port.IsOpen()) << frame.IdleMessage().toStdString();
    // While the line is still there: its end would be said in the status bar.
    EXPECT_TRUE(WaitFor(
        [&] {
            return frame.IdleMessage() ==
                   QStringLiteral("Serial number 1000002,7 (2 of 3; 1 left)");
        },
        60000))
        << frame.IdleMessage().toStdString();
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("stbsim: serial 1000002,7 crc ok")))
        << sim.Output().toStdString();
    sim.Terminate();
    ASSERT_TRUE(sim.WaitForEnd(30000));
    const Bytes ledger = ReadBytes(SettingsDir() + "/issued.ledger"); // XDG_DATA_HOME's
    const std::string text(ledger.begin(), ledger.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("\tCOM1\tlist.ser\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1000002,7\t"), std::string::npos) << text;
}
