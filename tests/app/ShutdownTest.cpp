// Closing the window stops and joins the worker, also while the worker waits
// for the user to choose a file and the file dialog's own loop is running.

#include <QAction>
#include <QFile>
#include <QFileDialog>

#include <memory>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"

namespace {

class ShutdownTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(m_pty.Ok()) << "no pseudo-terminal";
    }

    PtyPair m_pty;
};

} // namespace

TEST_F(ShutdownTest, ClosingWhileTheWorkerWaitsForAFileEndsTheWorker) {
    LinkComPort("com1", m_pty.SlavePath());
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    ASSERT_TRUE(WaitFor([&] { return frame.m_port.m_connected.load() != 0; }));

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
    EXPECT_EQ(frame.m_port.m_connected.load(), 0);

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
        ASSERT_TRUE(WaitFor([&] { return app.MainFrame()->m_port.m_connected.load() != 0; }));
        EXPECT_TRUE(m_pty.Write("text that keeps the worker busy\r\n"));
    }
}
