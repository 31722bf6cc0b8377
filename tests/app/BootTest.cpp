// A whole boot through the window program: the simulator plays an STB on a
// pseudo-terminal that COM1 points at; the engine, having no loader image,
// asks through the file bar; the image chosen in the dialog is served.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"

namespace {

class BootTest : public AppTest {
protected:
    void TearDown() override {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.kill();
            m_sim.waitForFinished(5000);
        }
        AppTest::TearDown();
    }
    QProcess m_sim;
};

// Chooses a file in the dialog as a user would: directory, typed name, accept.
void Choose(QFileDialog* dialog, const QString& path) {
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        edit->setText(info.fileName());
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
        dialog->reject();
    }
}

} // namespace

TEST_F(BootTest, StbBootsFromTheImageChosenWhenTheEngineAsks) {
#ifndef DVKOVA_STBSIM_PATH
    GTEST_SKIP() << "the STB simulator is not built";
#else
    const QString sim = QStringLiteral(DVKOVA_STBSIM_PATH);
    const QString image = QDir(WorkDir()).filePath(QStringLiteral("boot.sdl"));
    ASSERT_EQ(QProcess::execute(sim, {"--make-image", image, "--blocks", "6"}), 0);
    const QString com1 = QString::fromStdString(SettingsDir() + "/com1");
    m_sim.setProcessChannelMode(QProcess::ForwardedChannels);
    m_sim.start(sim, {"--pty", "--link", com1, "--wait-open", "--expect", image, "--console",
                      "Hello STB\\r\\n", "--timeout", "60"});
    ASSERT_TRUE(m_sim.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(com1).isSymLink(); }));

    QString title;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        Choose(dialog, image);
    });
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();

    ASSERT_TRUE(WaitFor([&] { return m_sim.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(m_sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_sim.exitCode(), 0);
    EXPECT_TRUE(title.startsWith(QStringLiteral("Open: "))) << title.toStdString();
    EXPECT_EQ(frame.m_wndFileBar.PathEdit()->text(), image);
    std::string screen;
    for (int row = 0; row < CTerminalModel::kRows; ++row) {
        screen += frame.m_terminal.Row(row) + "\n";
    }
    EXPECT_NE(screen.find("<<DATA_REQUEST>>"), std::string::npos) << screen;
    // The console text has scrolled away by now; the capture file holds it.
    QFile capture(QStringLiteral("dvkovadbg.bin"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    EXPECT_TRUE(capture.readAll().startsWith("Hello STB\r\n\x02\x01\x03"));
#endif
}
