// A long run through the window program: the simulator boots STB after STB
// at full speed for minutes, each STB with a kilobyte of console text that
// holds every byte value but STX before its start frame, and random noise
// between its frames. The window serves them all; at the end the capture
// file is, byte for byte, everything the STBs sent.
//
// How long the STBs keep coming: DVKOVA_LONG_RUN_SECONDS in the environment,
// else the build's setting of that name (180 s unless configured otherwise).

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "SimDriver.h"
#include "app/MainFrame.h"
#include "app/TerminalApp.h"

namespace {

#ifndef DVKOVA_LONG_RUN_SECONDS
#define DVKOVA_LONG_RUN_SECONDS 180
#endif
constexpr int kDefaultSeconds = DVKOVA_LONG_RUN_SECONDS;

int RunSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("DVKOVA_LONG_RUN_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

// Every byte value but STX, four times over, then a line end; escaped as the
// simulator's --console takes it.
QString ConsoleText() {
    QString text;
    for (int round = 0; round < 4; ++round) {
        for (int byte = 0; byte < 256; ++byte) {
            if (byte != 0x02) {
                text += QString::asprintf("\\x%02x", byte);
            }
        }
    }
    return text + QStringLiteral("\\r\\n");
}

// Where the two files first differ (a longer file differs where the shorter
// ends); nothing when they are equal. Read in pieces: they are large.
std::optional<uint64_t> FirstDifference(const std::string& a, const std::string& b) {
    std::ifstream fileA(a, std::ios::binary);
    std::ifstream fileB(b, std::ios::binary);
    std::vector<char> pieceA(1 << 20);
    std::vector<char> pieceB(pieceA.size());
    for (uint64_t at = 0;;) {
        fileA.read(pieceA.data(), static_cast<std::streamsize>(pieceA.size()));
        fileB.read(pieceB.data(), static_cast<std::streamsize>(pieceB.size()));
        const auto countA = static_cast<size_t>(fileA.gcount());
        const auto countB = static_cast<size_t>(fileB.gcount());
        const size_t common = std::min(countA, countB);
        const auto differ = std::mismatch(pieceA.begin(), pieceA.begin() + common, pieceB.begin());
        if (differ.first != pieceA.begin() + common || countA != countB) {
            return at + static_cast<uint64_t>(differ.first - pieceA.begin());
        }
        if (common == 0) {
            return std::nullopt;
        }
        at += common;
    }
}

int CountLines(const QString& output, const QString& prefix) {
    return static_cast<int>(output.count(QLatin1Char('\n') + prefix)) +
           (output.startsWith(prefix) ? 1 : 0);
}

class LongRunTest : public AppTest {};

} // namespace

TEST_F(LongRunTest, MinutesOfBootsAtFullSpeedLoseNoByte) {
    if (!SimDriver::Available()) {
        GTEST_SKIP() << "the STB simulator is not built";
    }
    const int seconds = RunSeconds();
    const QString image = QDir(WorkDir()).filePath(QStringLiteral("boot.sdl"));
    const QString sent = QDir(WorkDir()).filePath(QStringLiteral("sent.bin"));
    ASSERT_TRUE(SimDriver::Generate({"--make-image", image, "--blocks", "8", "--short-fields"}));
    SimDriver sim;
    ASSERT_TRUE(sim.Start(QString::fromStdString(SettingsDir() + "/com1"),
                          {"--expect", image, "--duration", QString::number(seconds), "--console",
                           ConsoleText(), "--noise", "--seed", "11", "--sent", sent, "--timeout",
                           "60", "--retry", "30", "--reply-timeout", "60"}));
    WhenShown<QFileDialog>([&](QFileDialog* dialog) { ChooseFile(dialog, image); });
    CTerminalApp app;
    app.InitInstance();
    CMainFrame& frame = *app.MainFrame();

    ASSERT_TRUE(sim.WaitForEnd((seconds + 300) * 1000)) << "the STBs did not finish";
    const QString output = sim.Output();
    EXPECT_EQ(sim.ExitCode(), 0) << output.right(2000).toStdString();
    EXPECT_TRUE(output.endsWith(QStringLiteral("stbsim: done ok\n")))
        << output.right(2000).toStdString();
    const int stbs = CountLines(output, QStringLiteral("stbsim: stb "));
    EXPECT_GE(stbs, 1);
    EXPECT_EQ(CountLines(output, QStringLiteral("stbsim: image intact")), stbs);
    // The port closes itself once it has read all that came, and the window
    // waits for the device to come back.
    ASSERT_TRUE(WaitFor([&] { return !frame.m_port.IsOpen(); }, 60000));
    EXPECT_TRUE(WaitFor([&] {
        return frame.IdleMessage().endsWith(QStringLiteral(": waiting for the device to come back"));
    })) << frame.IdleMessage().toStdString();

    const qint64 sentSize = QFileInfo(sent).size();
    const qint64 capturedSize = QFileInfo(QStringLiteral("dvkovadbg.bin")).size();
    std::printf("long run: %d s, %d STBs, %lld bytes from the STBs, %lld captured\n", seconds, stbs,
                static_cast<long long>(sentSize), static_cast<long long>(capturedSize));
    EXPECT_GT(sentSize, 0);
    EXPECT_EQ(capturedSize, sentSize);
    const std::optional<uint64_t> differ = FirstDifference("dvkovadbg.bin", sent.toStdString());
    EXPECT_FALSE(differ.has_value())
        << "the capture differs from what the STBs sent at byte " << differ.value_or(0);

    const Watchdog watchdog(60, "closing the window after the long run");
    EXPECT_TRUE(frame.close());
    EXPECT_TRUE(frame.WorkerJoined());
}
