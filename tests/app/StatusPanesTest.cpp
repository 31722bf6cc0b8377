// The status bar's rows: the connection and the mode with its file, the image
// served and the boot's progress, repainted from the engine's worker.

#include <QFileInfo>
#include <QLabel>

#include <string>
#include <thread>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/StatusPanes.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"
#include "support/PtyPair.h"

namespace {

class StatusPanesTest : public AppTest {};

ImageIdentity Image(uint32_t segments) {
    ImageIdentity image;
    image.path = "/x/boot.sdl";
    image.name = "boot.sdl";
    image.size = 1000;
    image.segments = segments;
    image.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    return image;
}

// The engine's side of a boot, told from another thread as the worker would.
void TellBoot(CStatusPanes& panes, uint32_t segments, bool changed) {
    FrameEvent start;
    start.kind = FrameEventKind::Frame;
    start.command = frame::kCmdStart;
    const uint8_t startBytes[3] = {0x02, 0x01, 0x03};
    panes.Listener().OnFrame(kLinkModeDownload, start, startBytes);
    panes.Listener().OnImage(Image(segments), changed);
    FrameEvent request;
    request.kind = FrameEventKind::Frame;
    request.command = frame::kCmdDataRequest;
    request.dataLength = 100;
    const uint8_t requestBytes[9] = {0x02, 0x02, 100, 0, 0, 0, 0, 0, 0x03};
    for (uint32_t k = 0; k < segments; ++k) {
        panes.Listener().OnFrame(kLinkModeDownload, request, requestBytes);
        panes.Listener().OnWrite(AnswerKind::ImageBytes, nullptr, 100, {100});
    }
}

} // namespace

// A burst of changes from the worker ends in the newest state, and once it is
// shown no timer is left running.
TEST_F(StatusPanesTest, ABootFromTheWorkerEndsInItsLastStateWithNoTimerLeft) {
    CStatusPanes panes;
    EXPECT_EQ(panes.ImageLabel()->text(), QStringLiteral("No STB served yet"));
    EXPECT_TRUE(panes.BootLabel()->text().isEmpty());

    std::thread worker([&] { TellBoot(panes, 200, false); });
    worker.join();
    ASSERT_TRUE(WaitFor([&] {
        return panes.BootLabel()->text().startsWith(
            QStringLiteral("Boot done: all 200 segments asked in "));
    })) << panes.BootLabel()->text().toStdString();
    EXPECT_EQ(panes.ImageLabel()->text(),
              QStringLiteral("Image: boot.sdl, 1000 bytes, 200 segments, sha256 0123456789ab"));
    EXPECT_FALSE(panes.RepaintHeldBack());

    std::thread second([&] { TellBoot(panes, 3, true); });
    second.join();
    ASSERT_TRUE(WaitFor([&] {
        return panes.ImageLabel()->text().startsWith(QStringLiteral("Image changed: boot.sdl"));
    })) << panes.ImageLabel()->text().toStdString();
    EXPECT_TRUE(WaitFor([&] { return !panes.RepaintHeldBack(); }));
}

// The first row follows the port and the mode: what it opens at which line
// settings, or that it is closed; the mode and its file.
TEST_F(StatusPanesTest, TheFirstRowShowsTheConnectionTheModeAndItsFile) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    LinkComPort("com1", pty.SlavePath());
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    const QLabel* state = frame.StatusPanes()->StateLabel();
    // The device the COM name's link leads to, as the user chose it.
    const QString device = QFileInfo(QString::fromStdString(pty.SlavePath())).canonicalFilePath();
    const QString open = QStringLiteral("COM1 %1, 115200 bit/s, 8N1").arg(device);
    ASSERT_TRUE(WaitFor([&] { return state->text().startsWith(open); }))
        << state->text().toStdString();
    EXPECT_EQ(state->text(), open + QStringLiteral(" | download mode: no file chosen"));

    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    EXPECT_EQ(
        state->text(),
        QStringLiteral("not connected (COM1 %1) | download mode: no file chosen").arg(device));
    EXPECT_TRUE(frame.IdleMessage().contains(QStringLiteral("Setting > Connect")));

    frame.Action(res::ID_SETTING_ERASE_KEY)->trigger();
    EXPECT_TRUE(state->text().endsWith(QStringLiteral("| erase mode: erases the STB's key data")))
        << state->text().toStdString();
    frame.Action(res::ID_SETTING_CONNECT)->trigger();
    EXPECT_TRUE(state->text().startsWith(open)) << state->text().toStdString();
    EXPECT_EQ(frame.IdleMessage(), QStringLiteral("Ready"));
}
