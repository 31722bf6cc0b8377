// Nothing in the status bar is cut off at the window's first size: each row
// shows the longest texts the line's model gives it whole, wrapped where it
// must (the advice after a port that does not open, a long device path).

#include <QAction>

#include <memory>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"

namespace {

class StatusRowsFitTest : public AppTest {
protected:
    void TearDown() override {
        m_app.reset();
        AppTest::TearDown();
    }
    // The program as started, at its first size.
    CMainFrame& Start() {
        m_app = std::make_unique<CTerminalApp>();
        m_app->InitInstance();
        QCoreApplication::processEvents();
        return *m_app->MainFrame();
    }
    // Every row against the texts the model gives it now.
    static void ExpectWhole(CMainFrame& frame, const char* when) {
        frame.RefreshState();
        CStatusPanes* panes = frame.StatusPanes();
        panes->Repaint();
        const StatusRows rows = frame.m_line.Rows();
        EXPECT_EQ(CutOff(panes->StateLabel(), QString::fromStdString(rows.state)), "") << when;
        EXPECT_EQ(CutOff(panes->MessageLabel(), QString::fromStdString(rows.message)), "") << when;
        EXPECT_EQ(CutOff(panes->ImageLabel(), panes->ImageLabel()->Whole()), "") << when;
        EXPECT_EQ(CutOff(panes->BootLabel(), panes->BootLabel()->Whole()), "") << when;
    }

    std::unique_ptr<CTerminalApp> m_app;
};

TEST_F(StatusRowsFitTest, EveryRowReadsWholeAtTheFirstSize) {
    // COM1 leads to an adapter that is not plugged in, by its long by-id name:
    // the worker's opening fails with the longest advice the model gives.
    const std::string adapter =
        SettingsDir() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    LinkComPort("com1", adapter);
    CMainFrame& frame = Start();
    ASSERT_TRUE(WaitFor([&] {
        return frame.m_line.Rows().message.find("Setting > Connect") != std::string::npos;
    })) << frame.m_line.Rows().message;
    ExpectWhole(frame, "download mode, the port not opened");

    ImageIdentity image;
    image.name = "stb-loader-7405-v2.14.03-release-signed.sdl";
    image.size = 16777215;
    image.segments = 8192;
    image.sha256 = std::string(64, 'a');
    frame.StatusPanes()->Listener().OnImage(image, true);
    ASSERT_TRUE(WaitFor([&] {
        return frame.StatusPanes()->ImageLabel()->Whole().startsWith(
            QStringLiteral("Image changed: "));
    }));
    ExpectWhole(frame, "an image served");

    frame.Action(res::ID_SETTING_DOWNLOAD_SERIAL_NO)->trigger();
    ExpectWhole(frame, "serial-number mode");
    frame.Action(res::ID_SETTING_ERASE_KEY)->trigger();
    ExpectWhole(frame, "erase mode");

    // Connect tries again and says the same advice; Disconnect is not
    // offered for a port that is not open.
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    ExpectWhole(frame, "connect again");
}

} // namespace
