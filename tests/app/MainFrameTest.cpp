// The main window with its worker on a real pseudo-terminal as COM1: title,
// menus, status bar, size rule, the worker's start-up, the "Setting" commands
// and the About box.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

#include "AppTestEnv.h"
#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"
#include "serial/ReconnectingPort.h"
#include "settings/ComSettingsDlg.h"
#include "support/FileContents.h"

namespace {

class MainFrameTest : public AppTest {
protected:
    // Starts the program with COM1 on the test's pseudo-terminal and waits
    // until the worker has opened it and the capture file (which it opens
    // only once the port is open).
    CMainFrame& Start(bool withPort = true) {
        if (withPort) {
            LinkComPort("com1", m_pty.SlavePath());
        }
        m_app = std::make_unique<CTerminalApp>();
        m_app->InitInstance();
        CMainFrame& frame = *m_app->MainFrame();
        if (withPort) {
            EXPECT_TRUE(WaitFor([&] { return QFile::exists(QStringLiteral("dvkovadbg.bin")); }));
            EXPECT_TRUE(WaitFor([&] { return frame.m_port.IsOpen(); }));
        }
        return frame;
    }
    // The "Connect" item's text as the menu shows it when it opens.
    QString ConnectText(CMainFrame& frame) {
        emit frame.SettingMenu()->aboutToShow();
        return frame.Action(res::ID_SETTING_CONNECT)->text();
    }

    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(m_pty.Ok()) << "no pseudo-terminal";
    }
    void TearDown() override {
        m_app.reset();
        AppTest::TearDown();
    }

    PtyPair m_pty;
    std::unique_ptr<CTerminalApp> m_app;
};

struct MenuEntry {
    QString text;
    QString prompt;
};

// True when some pixel of the rectangle differs from the background colour.
bool HasInk(const QImage& image, const QRect& rect, QRgb background) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

// The settings file's bytes: little-endian int32 indices in file order.
Bytes SettingsFileBytes(const std::vector<int32_t>& fileOrder) {
    Bytes bytes;
    for (const int32_t value : fileOrder) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> shift) & 0xFF));
        }
    }
    return bytes;
}

// 115200 bit/s, 8 data bits, no parity, one stop bit, no flow control.
void ExpectDefaultLine(const CCommPort& port) {
    const LineSettings settings = port.GetLineSettings();
    EXPECT_EQ(settings.portNumber, 1);
    EXPECT_EQ(settings.line.baudRate, 115200u);
    EXPECT_EQ(settings.line.dataBits, 8);
    EXPECT_EQ(settings.line.parity, kParityNone);
    EXPECT_EQ(settings.line.stopBits, kStopBitsOne);
    EXPECT_EQ(settings.line.flowControl, kFlowNone);
}

std::vector<MenuEntry> Entries(const QMenu* menu) {
    std::vector<MenuEntry> entries;
    for (const QAction* action : menu->actions()) {
        entries.push_back(
            {action->isSeparator() ? QStringLiteral("-") : action->text(), action->statusTip()});
    }
    return entries;
}

} // namespace

TEST_F(MainFrameTest, TitleMenusAndStatusBar) {
    CMainFrame& frame = Start();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Dravin Kova"));
    EXPECT_FALSE(frame.windowIcon().isNull());

    const QList<QAction*> popups = frame.menuBar()->actions();
    ASSERT_EQ(popups.size(), 3);
    EXPECT_EQ(popups[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(popups[1]->text(), QStringLiteral("Setting"));
    EXPECT_EQ(popups[2]->text(), QStringLiteral("&Help"));
    EXPECT_EQ(popups[1]->menu(), frame.SettingMenu());

    const auto file = Entries(popups[0]->menu());
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].text, QStringLiteral("E&xit"));
    EXPECT_EQ(file[0].prompt, QStringLiteral("Quit DVKova: serving stops and the port is closed"));

    // The port is open: the menu, as it opens, offers to disconnect.
    ASSERT_EQ(ConnectText(frame), QStringLiteral("Disconnect"));
    const auto setting = Entries(frame.SettingMenu());
    const std::vector<MenuEntry> expected = {
        {"Erase Key", ""},
        {"Download Serial No.", "Download Serial No."},
        {"Com Port", ""},
        {"Protocol Log...", "Write a decoded, timestamped line for each event "
                            "on the line to a file"},
        {"Send Typed Keys to the STB", "Send the keys typed in the terminal to the STB's "
                                       "console"},
        {"Serial Ledger...", "Name the ledger of serial numbers issued: a file, "
                             "or a postgresql:// URI"},
        {"-", ""},
        {"Disconnect", ""}};
    ASSERT_EQ(setting.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(setting[i].text, expected[i].text) << i;
        EXPECT_EQ(setting[i].prompt, expected[i].prompt) << i;
    }
    for (QAction* action : frame.SettingMenu()->actions()) {
        EXPECT_TRUE(action->isEnabled());
        // Only sending typed keys starts checked.
        EXPECT_EQ(action->isChecked(), action == frame.Action(res::ID_SETTING_SEND_KEYS));
    }

    const auto help = Entries(popups[2]->menu());
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].text, QStringLiteral("&About DVKova..."));
    EXPECT_EQ(help[0].prompt,
              QStringLiteral("Display program information, version number and copyright"));

    EXPECT_EQ(frame.IdleMessage(), QStringLiteral("Ready"));
    // Indicator panes exist; their text follows the keyboard's lock LEDs.
    const CKeyLockLeds leds;
    const struct {
        CKeyLockLeds::Lock lock;
        const char* text;
    } panes[] = {{CKeyLockLeds::Lock::Caps, "CAP"},
                 {CKeyLockLeds::Lock::Num, "NUM"},
                 {CKeyLockLeds::Lock::Scroll, "SCRL"}};
    for (const auto& pane : panes) {
        ASSERT_NE(frame.Indicator(pane.lock), nullptr);
        EXPECT_EQ(frame.Indicator(pane.lock)->text(),
                  leds.IsOn(pane.lock) ? QString::fromLatin1(pane.text) : QString());
    }
}

// At its first size the window shows every cell of the 80x25 grid and every
// row of the status bar, and sits in the middle of the screen.
TEST_F(MainFrameTest, OpensShowingTheWholeGridAndTheStatusBarCentred) {
    CMainFrame& frame = Start();
    QCoreApplication::processEvents();
    const QSize grid = frame.m_wndView.sizeHint();
    EXPECT_GE(frame.m_wndView.width(), grid.width());
    EXPECT_GE(frame.m_wndView.height(), grid.height());
    for (QLabel* row : {frame.StatusPanes()->StateLabel(), frame.StatusPanes()->ImageLabel(),
                        frame.StatusPanes()->BootLabel(), frame.StatusPanes()->MessageLabel()}) {
        EXPECT_TRUE(row->isVisible()) << row->objectName().toStdString();
        EXPECT_GE(row->height(), row->fontMetrics().height()) << row->objectName().toStdString();
        EXPECT_LE(row->mapTo(&frame, QPoint(0, row->height())).y(), frame.height());
    }
    const QPoint centre = frame.screen()->availableGeometry().center();
    EXPECT_LE(std::abs(frame.frameGeometry().center().x() - centre.x()), 1);
    EXPECT_LE(std::abs(frame.frameGeometry().center().y() - centre.y()), 1);
}

TEST_F(MainFrameTest, FileBarSitsInAFixedBarAndTheViewTakesTheFocus) {
    CMainFrame& frame = Start();
    EXPECT_FALSE(frame.m_wndReBar.isMovable());
    EXPECT_FALSE(frame.m_wndReBar.toggleViewAction()->isVisible());
    EXPECT_TRUE(frame.m_wndFileBar.isVisible());
    EXPECT_EQ(frame.m_wndFileBar.OpenButton()->text(), QStringLiteral("Open SDL"));
    EXPECT_EQ(frame.centralWidget(), &frame.m_wndView);
    EXPECT_EQ(frame.focusProxy(), &frame.m_wndView);
    EXPECT_EQ(frame.focusWidget(), &frame.m_wndView);
    QTest::keyClick(frame.m_wndFileBar.PathEdit(), Qt::Key_Escape);
    EXPECT_TRUE(frame.m_wndFileBar.isVisible());
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(MainFrameTest, WorkerShowsTheStbTextAndCapturesEveryByte) {
    CMainFrame& frame = Start();
    const std::string text = "Hello STB\r\nboot> ";
    EXPECT_TRUE(m_pty.Write(text));
    ASSERT_TRUE(WaitFor([&] { return frame.m_terminal.Row(24).rfind("boot> ", 0) == 0; }));
    EXPECT_EQ(frame.m_terminal.Row(23).substr(0, 9), "Hello STB");
    ASSERT_TRUE(WaitFor([&] { return frame.m_wndView.CellByte(24, 0) == 'b'; }));
    QFile capture(QStringLiteral("dvkovadbg.bin"));
    ASSERT_TRUE(WaitFor([&] { return capture.size() == static_cast<qint64>(text.size()); }));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    EXPECT_EQ(capture.readAll().toStdString(), text);
}

TEST_F(MainFrameTest, ConnectClosesAndReopensThePort) {
    CMainFrame& frame = Start();
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Disconnect"));
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    EXPECT_FALSE(frame.m_port.IsOpen());
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Connect"));
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    EXPECT_TRUE(frame.m_port.IsOpen());
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Disconnect"));
    EXPECT_EQ(frame.IdleMessage(), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, PortThatDoesNotOpenSaysWhyInTheStatusBar) {
    LinkComPort("com1", SettingsDir() + "/unplugged");
    CMainFrame& frame = Start(false);
    ASSERT_TRUE(WaitFor([&] { return frame.IdleMessage().startsWith(QStringLiteral("COM1")); }));
    EXPECT_TRUE(frame.IdleMessage().contains(QStringLiteral("unplugged")))
        << frame.IdleMessage().toStdString();
    // It says what to do next; however long the reason, the window keeps its size.
    EXPECT_TRUE(frame.IdleMessage().endsWith(QStringLiteral("then Setting > Connect")))
        << frame.IdleMessage().toStdString();
    const QSize size = frame.size();
    QCoreApplication::processEvents(); // a pending relayout would grow the window now
    EXPECT_EQ(frame.size(), size);
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Connect"));

    frame.ShowStatus(QStringLiteral("Ready"));
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    EXPECT_TRUE(frame.IdleMessage().startsWith(QStringLiteral("COM1")));
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Connect"));

    // Once the device is there, "Connect" opens it and the complaint goes.
    LinkComPort("com1", m_pty.SlavePath());
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Disconnect"));
    EXPECT_EQ(frame.IdleMessage(), QStringLiteral("Ready"));
}

// A start whose port does not open leaves an earlier capture as it was;
// the "Connect" that opens the port begins the new one.
TEST_F(MainFrameTest, TheCaptureIsBegunOnlyOnceThePortOpens) {
    WriteBytes("dvkovadbg.bin", ToBytes("an earlier session"));
    LinkComPort("com1", SettingsDir() + "/unplugged");
    CMainFrame& frame = Start(false);
    ASSERT_TRUE(WaitFor([&] { return frame.IdleMessage().startsWith(QStringLiteral("COM1")); }));
    frame.Action(res::ID_SETTING_CONNECT)->trigger(); // still unplugged
    EXPECT_EQ(ReadBytes("dvkovadbg.bin"), ToBytes("an earlier session"));

    LinkComPort("com1", m_pty.SlavePath());
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    ASSERT_TRUE(frame.m_port.IsOpen()) << frame.IdleMessage().toStdString();
    ASSERT_TRUE(m_pty.Write("new session\r\n"));
    EXPECT_TRUE(WaitFor([&] { return ReadBytes("dvkovadbg.bin") == ToBytes("new session\r\n"); }));
}

// Another DVKova holds the capture file (the test holds its lock): this one
// leaves it whole, captures to the next name and says so.
TEST_F(MainFrameTest, ACaptureHeldByAnotherProgramIsLeftWhole) {
    WriteBytes("dvkovadbg.bin", ToBytes("the other program's bytes"));
    const int held = open("dvkovadbg.bin", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    CMainFrame& frame = Start();
    const QString said = QStringLiteral(
        "dvkovadbg.bin is in use by another DVKova; this one captures to dvkovadbg-2.bin");
    EXPECT_TRUE(WaitFor([&] { return frame.IdleMessage() == said; }))
        << frame.IdleMessage().toStdString();
    // The view's row holds the line's start; the rest wraps onto the next.
    EXPECT_NE(ScreenText(frame.m_terminal)
                  .find("<<CAPTURE FILE>> dvkovadbg.bin is in use by another DVKova;"),
              std::string::npos)
        << ScreenText(frame.m_terminal);
    ASSERT_TRUE(m_pty.Write("hello\r\n"));
    EXPECT_TRUE(WaitFor([&] { return ReadBytes("dvkovadbg-2.bin") == ToBytes("hello\r\n"); }));
    EXPECT_EQ(ReadBytes("dvkovadbg.bin"), ToBytes("the other program's bytes"));
    close(held);
}

// An unplugged adapter: the port closes itself, the window says so and waits
// for the device, which counts as connected ("Disconnect" ends the wait). The
// test still holds the line's far end, so its device lingers without opening:
// that is no news while the device is on its way out.
TEST_F(MainFrameTest, ADeviceThatGoesAwayIsSaidInTheStatusBarAndWaitedFor) {
    CMainFrame& frame = Start();
    m_pty.CloseMaster();
    const QString waiting = QStringLiteral("COM1 (") + QString::fromStdString(m_pty.SlavePath()) +
                            QStringLiteral("): waiting for the device to come back");
    ASSERT_TRUE(WaitFor([&] { return frame.IdleMessage() == waiting; }))
        << frame.IdleMessage().toStdString();
    EXPECT_EQ(ConnectText(frame), QStringLiteral("Disconnect"));
    EXPECT_FALSE(frame.m_port.IsOpen());
    const std::string screen = ScreenText(frame.m_terminal);
    const size_t lost = screen.find("<<PORT LOST>> COM1");
    ASSERT_NE(lost, std::string::npos) << screen;
    EXPECT_NE(screen.find("went away", lost), std::string::npos) << screen;
    EXPECT_NE(screen.find("<<PORT WAITING>> COM1", lost), std::string::npos) << screen;
    EXPECT_EQ(screen.find("waiting for it to be ready"), std::string::npos) << screen;
}

TEST_F(MainFrameTest, ComPortAppliesTheDialogsChoiceAndReopensAnOpenPort) {
    CMainFrame& frame = Start();
    EXPECT_EQ(frame.m_port.GetLineSettings().line.baudRate, 115200u);

    // Cancelled: nothing stored, nothing changed.
    WhenShown<CComSettingsDlg>([](CComSettingsDlg* dialog) {
        dialog->List(res::IDC_BAUD)->setCurrentIndex(6);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    frame.Action(res::ID_SETTING_COM_PORT)->trigger();
    EXPECT_TRUE(ReadSettings().empty());
    EXPECT_EQ(frame.m_port.GetLineSettings().line.baudRate, 115200u);

    WhenShown<CComSettingsDlg>([](CComSettingsDlg* dialog) {
        dialog->List(res::IDC_BAUD)->setCurrentIndex(6); // 9600
        dialog->List(res::IDC_STOP_BITS)->setCurrentIndex(2);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    frame.Action(res::ID_SETTING_COM_PORT)->trigger();
    EXPECT_EQ(ReadSettings().size(), 24u);
    EXPECT_EQ(frame.m_port.GetLineSettings().line.baudRate, 9600u);
    EXPECT_EQ(frame.m_port.GetLineSettings().line.stopBits, 2);
    EXPECT_TRUE(frame.m_port.IsOpen()); // closed and opened again

    // While disconnected the settings wait for the next "Connect".
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    WhenShown<CComSettingsDlg>([](CComSettingsDlg* dialog) {
        dialog->List(res::IDC_BAUD)->setCurrentIndex(8); // 19200
        dialog->OnOK();
    });
    frame.Action(res::ID_SETTING_COM_PORT)->trigger();
    EXPECT_EQ(frame.m_port.GetLineSettings().line.baudRate, 19200u);
    EXPECT_FALSE(frame.m_port.IsOpen());
}

// The adapter went away and the window waits for it; the technician types
// another device into the Com Port dialog: OK ends the wait, opens the new
// device at once and the old port's complaint is gone.
TEST_F(MainFrameTest, ComPortOnAnotherDeviceReconnectsAndClearsTheOldComplaint) {
    auto first = std::make_unique<PtyPair>();
    ASSERT_TRUE(first->Ok());
    LinkComPort("com1", first->SlavePath());
    CMainFrame& frame = Start(false);
    ASSERT_TRUE(WaitFor([&] { return frame.m_port.IsOpen(); }));
    // Unplugged. COM1 first names a path of the test's own: a pty's number
    // freed here may at once go to another program's pty, and the window
    // would rightly open that as the device come back.
    LinkComPort("com1", SettingsDir() + "/unplugged");
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return frame.m_portLine.Waiting(); }, 30000));
    ASSERT_TRUE(WaitFor([&] { return frame.IdleMessage() != QStringLiteral("Ready"); }));

    const QString second = QString::fromStdString(m_pty.SlavePath());
    WhenShown<CComSettingsDlg>([&](CComSettingsDlg* dialog) {
        dialog->DeviceList()->setEditText(second);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    frame.Action(res::ID_SETTING_COM_PORT)->trigger();
    EXPECT_TRUE(frame.m_port.IsOpen());
    EXPECT_FALSE(frame.m_portLine.Waiting());
    EXPECT_EQ(frame.IdleMessage(), QStringLiteral("Ready"));
    EXPECT_TRUE(WaitFor([&] {
        return frame.StatusPanes()->StateLabel()->Whole().startsWith(
            QStringLiteral("COM1 %1, ").arg(QFileInfo(second).canonicalFilePath()));
    })) << frame.StatusPanes()->StateLabel()->Whole().toStdString();
}

// A damaged settings file, too short or with indices outside their lists:
// the worker opens COM1 with the default line, the dialog shows the defaults
// or no selection (never a row the port does not use), and OK on such a
// dialog keeps the default line.
TEST_F(MainFrameTest, ADamagedSettingsFileGivesTheDefaultLine) {
    Bytes tooShort = SettingsFileBytes({1, 6, 2});
    tooShort.resize(10);
    const QString path = QString::fromStdString(SettingsDir() + "/LCom.cfg");
    const struct {
        const char* name;
        Bytes file;
        QStringList shown; // tab order: port, baud, data bits, parity, stop bits, flow
        QString said;      // in the status bar and the view, once
    } cases[] = {
        {"ten bytes",
         tooShort,
         {"COM1", "115200", "8", "None", "1", "None"},
         path + QStringLiteral(": 10 bytes, not 24: using the defaults")},
        {"indices outside their lists",
         SettingsFileBytes({-1, 0x10006, 4, INT32_MIN, 3, 0x7FFFFFFF}),
         {"", "", "", "", "", ""},
         QStringLiteral("Ready")},
    };
    const int lists[] = {res::IDC_PORT,   res::IDC_BAUD,      res::IDC_DATA_BITS,
                         res::IDC_PARITY, res::IDC_STOP_BITS, res::IDC_FLOW};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset(); // one window at a time holds COM1
        WriteBytes(SettingsDir() + "/LCom.cfg", c.file);
        CMainFrame& frame = Start();
        EXPECT_TRUE(frame.m_port.IsOpen()) << frame.IdleMessage().toStdString();
        ExpectDefaultLine(frame.m_port);
        EXPECT_TRUE(WaitFor([&] { return frame.IdleMessage() == c.said; }))
            << frame.IdleMessage().toStdString();
        const std::string screen = ScreenText(frame.m_terminal);
        EXPECT_EQ(screen.find("<<SETTINGS>>") != std::string::npos, c.said != "Ready") << screen;

        QStringList shown;
        WhenShown<CComSettingsDlg>([&](CComSettingsDlg* dialog) {
            for (const int id : lists) {
                shown << dialog->List(id)->currentText();
            }
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        });
        frame.Action(res::ID_SETTING_COM_PORT)->trigger();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(ReadSettings().size(), 24u);
        EXPECT_TRUE(frame.m_port.IsOpen()) << "closed and opened again";
        ExpectDefaultLine(frame.m_port);
    }
}

// The check marks and the button are drawn from the engine's mode and erase
// flag: at most one item is checked, choosing the checked item goes back to
// download mode (erase flag 0), choosing the other one goes to its mode.
TEST_F(MainFrameTest, ModeItemsAlwaysShowTheEnginesMode) {
    struct Case {
        const char* choices; // D: "Download Serial No.", E: "Erease Key"
        bool downloadChecked;
        bool eraseChecked;
        LinkMode mode;
        int erase;
        const char* button;
    };
    const Case cases[] = {
        {"", false, false, kLinkModeDownload, 0, "Open SDL"},
        {"D", true, false, kLinkModeSerial, 0, "Open SER"},
        {"DD", false, false, kLinkModeDownload, 0, "Open SDL"},
        {"E", false, true, kLinkModeSerial, 1, "Open SER"},
        {"EE", false, false, kLinkModeDownload, 0, "Open SDL"},
        {"DE", false, true, kLinkModeSerial, 1, "Open SER"},
        {"DEE", false, false, kLinkModeDownload, 0, "Open SDL"},
        {"DED", true, false, kLinkModeSerial, 0, "Open SER"},
        {"ED", true, false, kLinkModeSerial, 0, "Open SER"},
        {"EDD", false, false, kLinkModeDownload, 0, "Open SDL"},
        {"EDDE", false, true, kLinkModeSerial, 1, "Open SER"},
    };
    CMainFrame& frame = Start();
    QAction* download = frame.Action(res::ID_SETTING_DOWNLOAD_SERIAL_NO);
    QAction* erase = frame.Action(res::ID_SETTING_ERASE_KEY);
    for (const Case& c : cases) {
        // Back to the start: no check marks, download mode, erase flag 0.
        download->setChecked(false);
        erase->setChecked(false);
        frame.m_wndFileBar.SetMode(0);
        frame.m_wndFileBar.SetEraseKey(0);
        for (const char* choice = c.choices; *choice != '\0'; ++choice) {
            (*choice == 'D' ? download : erase)->trigger();
        }
        EXPECT_EQ(download->isChecked(), c.downloadChecked) << c.choices;
        EXPECT_EQ(erase->isChecked(), c.eraseChecked) << c.choices;
        EXPECT_EQ(frame.m_link.Mode(), c.mode) << c.choices;
        EXPECT_EQ(frame.m_link.EraseKey(), c.erase) << c.choices;
        EXPECT_EQ(frame.m_wndFileBar.OpenButton()->text(), QString::fromLatin1(c.button))
            << c.choices;
    }

    // Marks that were changed behind the engine's back are redrawn from it
    // when the menu opens.
    frame.m_wndFileBar.SetEraseKey(1);
    frame.m_wndFileBar.SetMode(1);
    download->setChecked(true);
    emit frame.SettingMenu()->aboutToShow();
    EXPECT_FALSE(download->isChecked());
    EXPECT_TRUE(erase->isChecked());
}

TEST_F(MainFrameTest, AboutBoxShowsIconNameAndVersion) {
    CMainFrame& frame = Start();
    bool shown = false;
    WhenShown<CAboutDlg>([&](CAboutDlg* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About Dravin Kova"));
        QStringList texts;
        bool icon = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            texts << label->text();
            icon = icon || !label->pixmap().isNull();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("DVKova Version 1.0")));
        EXPECT_TRUE(icon);
        auto* ok = dialog->findChild<QPushButton*>();
        EXPECT_TRUE(ok != nullptr && ok->text() == QStringLiteral("OK"));
        if (ok != nullptr) {
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        dialog->reject(); // in case OK did not end it (a failure above says why)
    });
    frame.Action(res::ID_APP_ABOUT)->trigger();
    EXPECT_TRUE(shown);
}

// Renders known text in the whole window and checks that cells holding text
// carry ink while blank cells and the area beside the grid stay background.
// The picture is saved for people to look at when $DVKOVA_TEST_PICTURES names
// a directory.
TEST_F(MainFrameTest, WindowPictureShowsTheTerminalText) {
    CMainFrame& frame = Start();
    CTerminalView& view = frame.m_wndView;
    // The full grid: the window grows beyond its own size rule for the picture.
    frame.setMinimumSize(frame.sizeHint().expandedTo(
        view.sizeHint() + QSize(60, frame.height() - view.height() + 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    const std::string text = "Hello STB\r\n\t\x1b[2J <- escape, \x80 \xe9 \x81\r\n"
                             "0123456789012345678901234567890123456789"
                             "0123456789012345678901234567890123456789";
    frame.m_terminal.PutText(text.data(), static_cast<int>(text.size()));
    ASSERT_TRUE(WaitFor([&] { return view.CellByte(24, 79) == '9'; }));

    const QImage image = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Kept only when someone asks for it: the test leaves nothing behind.
    const QString keepIn = qEnvironmentVariable("DVKOVA_TEST_PICTURES");
    if (!keepIn.isEmpty()) {
        const QString png = QDir(keepIn).filePath(QStringLiteral("dvkova_window.png"));
        EXPECT_TRUE(image.save(png)) << png.toStdString();
        std::printf("window picture: %s\n", png.toLocal8Bit().constData());
    }

    const QPoint offset = view.mapTo(&frame, QPoint(0, 0));
    const auto cell = [&](int row, int col) { return view.CellRect(row, col).translated(offset); };
    const QRgb background = view.palette().color(QPalette::Base).rgb();
    // "Hello STB" is on row 22, the control bytes on row 23, the digits on
    // row 24 (the cursor waits after the 80th).
    const char* hello = "Hello STB";
    for (int col = 0; col < 9; ++col) {
        EXPECT_EQ(HasInk(image, cell(22, col), background), hello[col] != ' ') << "col " << col;
    }
    for (int col = 0; col < 4; ++col) { // tab, escape, '[' and '2' each fill a cell
        EXPECT_TRUE(HasInk(image, cell(23, col), background)) << "row 23 col " << col;
    }
    for (int col = 0; col < 80; ++col) {
        EXPECT_TRUE(HasInk(image, cell(24, col), background)) << "row 24 col " << col;
        EXPECT_FALSE(HasInk(image, cell(0, col), background)) << "row 0 col " << col;
    }
    const QRect last = cell(0, 79);
    const QRect beside(last.right() + 2, last.top(), 20, 20 * view.CellHeight());
    EXPECT_FALSE(
        HasInk(image, beside.intersected(view.contentsRect().translated(offset)), background));
}
