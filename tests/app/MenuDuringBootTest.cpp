// A technician busy with the menu while an STB boots: through the window's
// "Setting" menu the user turns serial numbers on and off, sets and clears the
// erase item, and disconnects and connects again, all while the simulator is
// in the middle of fetching the image. That STB is then switched off and a
// second one boots on the same COM1. It must get the image whole without a
// further question for a file; the window and the engine must agree on the
// mode throughout, and the window must still close at once.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <csignal>
#include <iterator>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"
#include "serial/ReconnectingPort.h"
#include "support/StbSim.h"

namespace {

// A menu command and what the window and the engine show once it has run.
struct Step {
    const char* what;
    int command;
    LinkMode mode;
    int eraseKey;
    bool serialChecked;
    bool eraseChecked;
    const char* button;
    bool connected;
};

// From download mode with the port open, back to the same.
const Step kSteps[] = {
    {"serial numbers on", res::ID_SETTING_DOWNLOAD_SERIAL_NO, kLinkModeSerial, 0, true, false,
     "Open SER", true},
    {"serial numbers off", res::ID_SETTING_DOWNLOAD_SERIAL_NO, kLinkModeDownload, 0, false, false,
     "Open SDL", true},
    {"erase key on", res::ID_SETTING_ERASE_KEY, kLinkModeSerial, 1, false, true, "Open SER", true},
    {"erase key off", res::ID_SETTING_ERASE_KEY, kLinkModeDownload, 0, false, false, "Open SDL",
     true},
    {"disconnect", res::ID_SETTING_CONNECT, kLinkModeDownload, 0, false, false, "Open SDL", false},
    {"connect", res::ID_SETTING_CONNECT, kLinkModeDownload, 0, false, false, "Open SDL", true},
};

class MenuDuringBootTest : public AppTest {
protected:
    // Every file dialog that shows is answered with path; its title is kept.
    void AnswerFileDialogsWith(const QString& path) {
        m_dialogWatch.setInterval(20);
        QObject::connect(&m_dialogWatch, &QTimer::timeout, [this, path] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog != nullptr && dialog->isVisible()) {
                    m_dialogTitles.append(dialog->windowTitle());
                    ChooseFile(dialog, path);
                }
            }
        });
        m_dialogWatch.start();
    }

    // Opens the "Setting" menu (its items update as it opens) and chooses the item.
    static void Choose(CMainFrame& frame, int command) {
        emit frame.SettingMenu()->aboutToShow();
        frame.Action(command)->trigger();
    }

    static void ExpectModeShown(CMainFrame& frame, const Step& step) {
        EXPECT_EQ(frame.m_link.Mode(), step.mode);
        EXPECT_EQ(frame.m_link.EraseKey(), step.eraseKey);
        EXPECT_EQ(frame.Action(res::ID_SETTING_DOWNLOAD_SERIAL_NO)->isChecked(),
                  step.serialChecked);
        EXPECT_EQ(frame.Action(res::ID_SETTING_ERASE_KEY)->isChecked(), step.eraseChecked);
        EXPECT_EQ(frame.m_wndFileBar.OpenButton()->text().toStdString(), step.button);
    }

    static void ExpectConnection(CMainFrame& frame, bool connected) {
        EXPECT_EQ(frame.m_port.IsOpen(), connected) << frame.IdleMessage().toStdString();
        emit frame.SettingMenu()->aboutToShow();
        EXPECT_EQ(frame.Action(res::ID_SETTING_CONNECT)->text().toStdString(),
                  connected ? "Disconnect" : "Connect");
    }

    QTimer m_dialogWatch;
    QStringList m_dialogTitles;
};

bool Shows(const CMainFrame& frame, const std::string& text) {
    return ScreenText(frame.m_terminal).find(text) != std::string::npos;
}

} // namespace

TEST_F(MenuDuringBootTest, ModeAndConnectionChangesMidBootLeaveTheNextBootWhole) {
#ifndef DVKOVA_STBSIM_PATH
    GTEST_SKIP() << "the STB simulator is not built";
#else
    const std::string image = QDir(WorkDir()).filePath(QStringLiteral("boot.sdl")).toStdString();
    SimProcess make({"--make-image", image, "--blocks", "8"});
    ASSERT_EQ(make.WaitForExit(), 0) << make.Transcript();
    const std::string com1 = SettingsDir() + "/com1";

    // The first STB talks as if on a 300 bit/s line and waits two minutes for
    // every answer, so its boot is still under way whatever the menu does to
    // it. It holds its own end of the line, so a disconnect does not end it.
    SimProcess first({"--pty", "--link", com1, "--expect", image, "--console", "First boot\\r\\n",
                      "--pace", "300", "--reply-timeout", "120"});
    ASSERT_TRUE(first.WaitForLine("stbsim: pty ")) << first.Transcript();
    AnswerFileDialogsWith(QString::fromStdString(image));
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    ASSERT_TRUE(WaitFor(
        first, [&] { return Shows(frame, "<<DATA_REQUEST>>"); }, 60000))
        << first.Transcript() << ScreenText(frame.m_terminal);

    {
        const Watchdog watchdog(60, "the menu commands during a boot");
        for (const Step& step : kSteps) {
            SCOPED_TRACE(step.what);
            Choose(frame, step.command);
            ExpectModeShown(frame, step);
            ExpectConnection(frame, step.connected);
            // Time passes on purpose: the line runs on between the user's choices.
            QTest::qWait(100);
        }
    }
    first.TakeOutput();
    EXPECT_TRUE(first.Running()) << "the first STB ended before the menu commands were done\n"
                                 << first.Transcript();

    // Switched off: its line goes away (its link with it), the port closes
    // itself, and the window waits for the device to come back.
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitForExit(30000)) << first.Transcript();
    ASSERT_TRUE(WaitFor([&] { return !frame.m_port.IsOpen(); }, 30000));
    ASSERT_TRUE(WaitFor([&] { return frame.m_portLine.Waiting(); }, 30000));

    // The next STB's line, linked as COM1, is opened without a click.
    SimProcess second({"--pty", "--link", com1, "--wait-open", "--expect", image, "--console",
                       "Second boot\\r\\n", "--timeout", "60"});
    ASSERT_TRUE(second.WaitForLine("stbsim: pty ")) << second.Transcript();
    ASSERT_TRUE(WaitFor([&] { return frame.m_port.IsOpen(); }, 30000))
        << frame.IdleMessage().toStdString();
    ExpectConnection(frame, true);
    ASSERT_TRUE(WaitFor(
        second, [&] { return !second.Running(); }, 90000))
        << second.Transcript();
    EXPECT_EQ(second.WaitForExit(), 0) << second.Transcript();
    EXPECT_TRUE(second.HasLine("stbsim: image intact")) << second.Transcript();

    // The image chosen when the first STB asked served the second one too.
    EXPECT_EQ(m_dialogTitles.size(), 1) << m_dialogTitles.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(frame.m_wndFileBar.PathEdit()->text().toStdString(), image);
    ExpectModeShown(frame, kSteps[std::size(kSteps) - 1]);
    QFile capture(QStringLiteral("dvkovadbg.bin"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    EXPECT_TRUE(capture.readAll().contains("Second boot\r\n\x02\x01\x03"));

    {
        const Watchdog watchdog(60, "closing the window after the boots");
        EXPECT_TRUE(frame.close());
    }
    EXPECT_TRUE(frame.WorkerJoined());
#endif
}
