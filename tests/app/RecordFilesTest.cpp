// What the window keeps of the boxes it serves: the report in the working
// directory, and the protocol log
// in the file chosen under "Setting" > "Protocol Log...", switched by
// choosing again.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <filesystem>

#include "AppTestEnv.h"
#include "SimDriver.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"

namespace {

// Runs the real window against the STB simulator and then checks the text files it leaves in the
// working directory. One test sends a boot through COM1 and reads the report and both protocol
// logs once the window is gone. The others call the window's own methods with paths it must
// refuse, then compare its idle message with what it still uses. Where a choice has to outlast the
// window, a second application is started after the first is destroyed.
class RecordFilesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A skip during SetUp keeps the test body from running, so without the simulator even the
        // tests that start none are skipped.
        if (!SimDriver::Available()) {
            GTEST_SKIP() << "the STB simulator is not built";
        }
    }
    QString WorkFile(const char* name) const {
        return QDir(WorkDir()).filePath(QString::fromLatin1(name));
    }
    // Chooses path in the protocol log's dialog, as a user would.
    void ChooseLog(CMainFrame& frame, const QString& path) {
        // Stays empty if no dialog appears, which fails the comparison below. The handler must be
        // in place before trigger(), since the title is compared as soon as that returns.
        QString title;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            ChooseFile(dialog, path);
        });
        frame.Action(res::ID_SETTING_PROTOCOL_LOG)->trigger();
        EXPECT_EQ(title, QStringLiteral("Protocol Log"));
    }
};

// A file that cannot be opened reads as empty, like an empty one. Line ends are not translated, so
// the report can be split at "\r\n".
QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(RecordFilesTest, ABootIsLoggedAndReportedAndTheLogCanBeSwitched) {
    const QString image = WorkFile("boot.sdl");
    ASSERT_TRUE(SimDriver::Generate({"--make-image", image, "--blocks", "6"}));
    const QString first = WorkFile("first.log");
    const QString second = WorkFile("second.log");
    {
        // No COM1 yet: the logs are chosen before the STB comes, then Connect.
        LinkComPort("com1", SettingsDir() + "/unplugged");
        CTerminalApp app;
        app.InitInstance();
        CMainFrame& frame = *app.MainFrame();
        // The port's message has to be out before a log is chosen, because the same idle message
        // is then compared in full.
        ASSERT_TRUE(WaitFor([&] { return frame.IdleMessage().startsWith(QStringLiteral("COM1")); }))
            << frame.IdleMessage().toStdString();
        ChooseLog(frame, first);
        EXPECT_EQ(frame.IdleMessage(), QStringLiteral("Protocol log: ") + first);
        ChooseLog(frame, second);
        // Set directly, as nothing in this test would answer a file dialog during the boot.
        ASSERT_TRUE(frame.m_link.SetImagePath(image.toStdString()));

        // Frees the path, which the simulator is given for its own line.
        std::filesystem::remove(SettingsDir() + "/com1");
        SimDriver sim;
        ASSERT_TRUE(sim.Start(QString::fromStdString(SettingsDir() + "/com1"),
                              {"--expect", image, "--timeout", "60"}));
        frame.Action(res::ID_SETTING_CONNECT)->trigger();
        // Waits longer than the simulator's own limit of 60 seconds, so a stuck boot ends there
        // first and its output can be shown.
        ASSERT_TRUE(sim.WaitForEnd(90000)) << sim.Output().toStdString();
        EXPECT_EQ(sim.ExitCode(), 0) << sim.Output().toStdString();
        frame.close();
    }
    const QString report = Read(WorkFile("dvkova-report.csv"));
    // The "\r\n" after the last record would otherwise count as a third, empty line; a header and
    // one boot make two.
    const QStringList lines = report.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << report.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("date,port,device,mode,image,")));
    const QStringList fields = lines[1].split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 13) << lines[1].toStdString();
    EXPECT_EQ(fields[1], QStringLiteral("COM1"));
    EXPECT_EQ(fields[3], QStringLiteral("download"));
    EXPECT_EQ(fields[9].toLongLong(), QFileInfo(image).size()) << "every segment was served";

    // A single line shows that nothing of the boot went to the first log after the switch.
    EXPECT_EQ(Read(first).count(QLatin1Char('\n')), 1) << Read(first).toStdString();
    const QString log = Read(second);
    // Each pattern runs to the line's end but leaves its beginning open, so whatever precedes it
    // may vary. Their order is not checked.
    for (const char* line : {" -- protocol log opened\n", " <- STB start\n",
                             " -> ack 02 01 0A 03\n", " <- time request\n", " image bytes\n"}) {
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line << "\n" << log.toStdString();
    }
}

TEST_F(RecordFilesTest, ALogThatCannotBeWrittenIsSaidAndTheOldOneKept) {
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();
    const QString good = WorkFile("good.log");
    ASSERT_TRUE(frame.UseProtocolLog(good));
    // A directory exists but cannot be opened as a file for writing, so the choice fails while
    // good.log is in use.
    EXPECT_FALSE(frame.UseProtocolLog(WorkDir()));
    EXPECT_EQ(frame.IdleMessage(), QStringLiteral("The protocol log cannot be written to %1 (a "
                                                  "directory, not a regular file); it goes on "
                                                  "in %2")
                                       .arg(WorkDir(), good));
    EXPECT_EQ(QString::fromStdString(frame.m_protocolLog.File()), good);
}

// The ledger named in the window is none of its other files, a protocol log
// is not the ledger, and the choice holds for the next run.
TEST_F(RecordFilesTest, TheLedgerIsNoneOfTheWindowsOtherFilesAndIsKeptForTheNextRun) {
    const QString ledger = WorkFile("station.ledger");
    {
        CTerminalApp app;
        app.InitInstance();
        CMainFrame& frame = *app.MainFrame();
        const QString log = WorkFile("a.log");
        ASSERT_TRUE(frame.UseProtocolLog(log));
        EXPECT_FALSE(frame.UseLedger(log));
        EXPECT_TRUE(frame.IdleMessage().contains(QStringLiteral("it is the protocol log")))
            << frame.IdleMessage().toStdString();
        EXPECT_FALSE(frame.UseLedger(WorkFile("dvkovadbg.bin")));
        EXPECT_TRUE(frame.IdleMessage().contains(QStringLiteral("it is the capture file")))
            << frame.IdleMessage().toStdString();
        // Checked after both refusals and before the accepted choice, so a refused path that was
        // stored anyway would show.
        EXPECT_EQ(frame.m_link.Ledger(), "") << "the default stays";
        ASSERT_TRUE(frame.UseLedger(ledger));
        EXPECT_EQ(frame.m_link.Ledger(), ledger.toStdString());
        // The same clash from the other side: the ledger is now in use, so the log may not take
        // its path.
        EXPECT_FALSE(frame.UseProtocolLog(ledger));
        EXPECT_TRUE(frame.IdleMessage().contains(QStringLiteral("the serial-number ledger")))
            << frame.IdleMessage().toStdString();
    }
    CTerminalApp app;
    app.InitInstance();
    // Polled, so the test does not rely on the engine having the ledger the moment InitInstance()
    // returns.
    EXPECT_TRUE(WaitFor([&] { return app.MainFrame()->m_link.Ledger() == ledger.toStdString(); }));
}
