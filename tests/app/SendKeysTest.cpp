// Keys typed in the window's terminal reach the STB on COM1 (a pseudo-terminal
// here), unless "Setting" > "Send Typed Keys to the STB" is unchecked; that
// choice is kept in the program's own settings, not in the port settings file.

#include <QAction>
#include <QSettings>

#include <memory>
#include <vector>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"

namespace {

class SendKeysTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(m_pty.Ok()) << "no pseudo-terminal";
        QSettings().remove(QStringLiteral("Console"));
    }
    void TearDown() override {
        m_app.reset();
        QSettings().remove(QStringLiteral("Console"));
        AppTest::TearDown();
    }
    CMainFrame& Start() {
        LinkComPort("com1", m_pty.SlavePath());
        m_app = std::make_unique<CTerminalApp>();
        m_app->InitInstance();
        CMainFrame& frame = *m_app->MainFrame();
        EXPECT_TRUE(WaitFor([&] { return frame.m_port.IsOpen(); }));
        return frame;
    }

    PtyPair m_pty;
    std::unique_ptr<CTerminalApp> m_app;
};

} // namespace

TEST_F(SendKeysTest, KeysTypedInTheViewGoToTheStbUntilTheItemIsUnchecked) {
    CMainFrame& frame = Start();
    QAction* item = frame.Action(res::ID_SETTING_SEND_KEYS);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked()) << "on by default";

    QTest::keyClicks(&frame.m_wndView, "2");
    QTest::keyClick(&frame.m_wndView, Qt::Key_Return);
    QTest::keyClick(&frame.m_wndView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_pty.Read(3), ToBytes("2\r\x03"));

    item->trigger(); // off
    EXPECT_FALSE(item->isChecked());
    QTest::keyClicks(&frame.m_wndView, "x");
    item->trigger(); // on again: the next key goes, the one typed while off did not
    QTest::keyClicks(&frame.m_wndView, "y");
    EXPECT_EQ(m_pty.Read(1), ToBytes("y"));
    EXPECT_TRUE(m_pty.ReadAvailable().empty());
}

TEST_F(SendKeysTest, TheChoiceIsKeptInTheProgramsSettingsNotTheLineSettings) {
    std::vector<uint8_t> lineSettings;
    {
        CMainFrame& frame = Start();
        lineSettings = ReadSettings();
        frame.Action(res::ID_SETTING_SEND_KEYS)->trigger();
        m_app.reset();
    }
    EXPECT_EQ(ReadSettings(), lineSettings) << "the port settings file is left alone";
    CMainFrame& frame = Start();
    EXPECT_FALSE(frame.Action(res::ID_SETTING_SEND_KEYS)->isChecked());
    QTest::keyClicks(&frame.m_wndView, "z");
    QTest::keyClick(&frame.m_wndView, Qt::Key_Return);
    // A byte that would have gone out is on the line long before the STB's
    // own answer below; it must not be there.
    frame.m_link.SendKeys("!", 1);
    EXPECT_EQ(m_pty.Read(1), ToBytes("!"));
    EXPECT_TRUE(m_pty.ReadAvailable().empty());
}
