// Closing the window stops and joins the worker, also while the worker waits
// for the user to choose a file and the file dialog's own loop is running,
// and in the middle of a boot; what arrived until then is in the capture file.

#include <QAction>
#include <QFile>
#include <QFileDialog>

#include <algorithm>
#include <memory>

#include "AppTestEnv.h"
#include "SimDriver.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"
#include "support/FileContents.h"

namespace {

class ShutdownTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(m_pty.Ok()) << "no pseudo-terminal";
    }

    PtyPair m_pty;
};

// How many data requests the bytes from the STB hold. They are console text
// (never an STX) and whole frames, whose length the command byte gives.
size_t DataRequests(const Bytes& fromStb) {
    size_t count = 0;
    for (size_t at = 0; at + 1 < fromStb.size();) {
        if (fromStb[at] != 0x02) {
            ++at;
            continue;
        }
        const bool request = fromStb[at + 1] == 0x02;
        count += request && at + 9 <= fromStb.size() ? 1 : 0;
        at += request ? 9 : 3;
    }
    return count;
}

} // namespace

TEST_F(ShutdownTest, ClosingWhileTheWorkerWaitsForAFileEndsTheWorker) {
    LinkComPort("com1", m_pty.SlavePath());
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    ASSERT_TRUE(WaitFor([&] { return frame.m_port.IsOpen(); }));

    // The STB's start frame: with no loader image chosen the engine asks for one.
    bool closed = false;
    bool dialogRejected = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        QObject::connect(dialog, &QDialog::rejected, [&] { dialogRejected = true; });
        const Watchdog watchdog(60, "closing the window from inside the file dialog");
        closed = frame.close(); // from inside the dialog's event loop
    });
    EXPECT_TRUE(m_pty.Write(Bytes{0x02, 0x01, 0x03}));
    ASSERT_TRUE(WaitFor([&] { return closed; }, 30000));
    EXPECT_TRUE(frame.WorkerJoined());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(WaitFor([&] { return dialogRejected; }));
    EXPECT_EQ(frame.m_wndFileBar.OpenDialog(), nullptr);
    EXPECT_FALSE(frame.m_port.IsOpen());
    EXPECT_EQ(ReadBytes("dvkovadbg.bin"), (Bytes{0x02, 0x01, 0x03}));

    // A second stop (the destructor's) finds nothing to join.
    frame.StopWorker();
    EXPECT_TRUE(frame.WorkerJoined());
}

TEST_F(ShutdownTest, ClosingAnIdleWindowAndDestroyingAnUnclosedOneEndTheWorker) {
    LinkComPort("com1", m_pty.SlavePath());
    {
        CTerminalApp app;
        app.InitInstance();
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(QStringLiteral("dvkovadbg.bin")); }));
        const Watchdog watchdog(60, "closing an idle window with Exit");
        app.MainFrame()->Action(res::ID_APP_EXIT)->trigger();
        EXPECT_FALSE(app.MainFrame()->isVisible());
        EXPECT_TRUE(app.MainFrame()->WorkerJoined());
    }
    {
        const Watchdog watchdog(60, "destroying a window that was never closed");
        CTerminalApp app;
        app.InitInstance();
        ASSERT_TRUE(WaitFor([&] { return app.MainFrame()->m_port.IsOpen(); }));
        EXPECT_TRUE(m_pty.Write("text that keeps the worker busy\r\n"));
    }
}

TEST_F(ShutdownTest, ClosingDuringABootEndsTheWorkerAndKeepsWhatArrived) {
    if (!SimDriver::Available()) {
        GTEST_SKIP() << "the STB simulator is not built";
    }
    // Frames in two pieces 30 ms apart: a boot of 40 blocks lasts seconds.
    const std::string image = WorkDir().toStdString() + "/boot.sdl";
    const std::string sent = WorkDir().toStdString() + "/sent.bin";
    ASSERT_TRUE(SimDriver::Generate(
        {"--make-image", QString::fromStdString(image), "--blocks", "40", "--short-fields"}));
    SimDriver sim;
    ASSERT_TRUE(
        sim.Start(QString::fromStdString(SettingsDir() + "/com1"),
                  {"--expect", QString::fromStdString(image), "--verbose", "--split", "--sent",
                   QString::fromStdString(sent), "--timeout", "60", "--reply-timeout", "60"}));
    WhenShown<QFileDialog>(
        [&](QFileDialog* dialog) { ChooseFile(dialog, QString::fromStdString(image)); });
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    // The STB asks for the tenth field only once the ninth has arrived.
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("stbsim: request 10 "), 90000))
        << sim.Output().toStdString();
    {
        const Watchdog watchdog(60, "closing the window during a boot");
        EXPECT_TRUE(frame.close());
    }
    EXPECT_TRUE(frame.WorkerJoined());
    EXPECT_FALSE(frame.m_port.IsOpen());
    // Its line gone, the STB gives up by itself; a stop otherwise.
    if (!sim.WaitForEnd(30000)) {
        sim.Terminate();
        ASSERT_TRUE(sim.WaitForEnd(30000));
    }
    EXPECT_FALSE(sim.Output().contains(QStringLiteral("stbsim: image received")))
        << "the window closed in the middle of the boot";

    // The capture is what the STB sent from its first byte on, as far as the
    // worker read before the close: at least the nine answered requests.
    const Bytes fromStb = ReadBytes(sent);
    const Bytes captured = ReadBytes("dvkovadbg.bin");
    ASSERT_LE(captured.size(), fromStb.size());
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), fromStb.begin()));
    EXPECT_GE(DataRequests(captured), 9u);
}
