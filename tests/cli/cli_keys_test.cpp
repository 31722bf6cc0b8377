// dvkova-cli --keys: keys typed on its terminal (a pseudo-terminal here,
// played by the test) reach the STB's console, and the terminal gets its own
// mode back whichever way the program ends; the file prompt still reads a line.

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "CliHarness.h"

namespace {

termios ModeOf(int fd) {
    termios mode{};
    EXPECT_EQ(tcgetattr(fd, &mode), 0);
    return mode;
}

bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool LineInput(int fd) {
    return (ModeOf(fd).c_lflag & ICANON) != 0;
}

} // namespace

#ifdef DVKOVA_STBSIM_PATH
// The simulated STB sits silent on its line and records what it receives.
TEST(CliKeys, TypedKeysReachTheSimulatedStbAndCtrlBracketEndsTheRun) {
    TempHome home;
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(home.Child(DVKOVA_STBSIM_PATH,
                                     {"--pty", "--link", home.SettingsDir() + "/com1", "--mode",
                                      "silent", "--seconds", "60", "--received", "received.bin"})));
    ASSERT_TRUE(sim.WaitForOut("stbsim: pty ")) << sim.Transcript();
    PtyPair keyboard{{.raw = false}};
    ASSERT_TRUE(keyboard.Ok());
    const termios before = ModeOf(keyboard.Slave());

    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--keys", "--file", "boot.sdl"}, &why, keyboard.Slave()))
        << why;
    ASSERT_TRUE(cli.WaitForErr("Ctrl-] ends the run")) << cli.Transcript();
    EXPECT_FALSE(LineInput(keyboard.Slave())) << "raw while the keys go to the STB";

    // Enter is CR, Ctrl-C is a byte for the box (no signal), DEL goes as BS.
    keyboard.Write(std::string(" 1\r\x03x\x7f", 6));
    const std::string received = home.Work() + "/received.bin";
    ASSERT_TRUE(cli.WaitUntil([&] { return ReadBytes(received).size() >= 6; })) << cli.Transcript();
    EXPECT_EQ(Hex(ReadBytes(received)), Hex(ToBytes(std::string(" 1\r\x03x\b", 6))));

    keyboard.Write("\x1d");
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_TRUE(SameMode(ModeOf(keyboard.Slave()), before)) << "the terminal's mode is restored";
    EXPECT_EQ(ReadBytes(received).size(), 6u) << "Ctrl-] is not sent";
    sim.Signal(SIGTERM);
    sim.WaitForExit();
}
#endif // DVKOVA_STBSIM_PATH

TEST(CliKeys, TheTerminalIsRestoredAfterAStopSignalAndTheFilePromptReadsALine) {
    TempHome home;
    PtyPair stb;
    PtyPair keyboard{{.raw = false}};
    ASSERT_TRUE(stb.Ok());
    ASSERT_TRUE(keyboard.Ok());
    const termios before = ModeOf(keyboard.Slave());
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--keys", "--port", stb.SlavePath(), "--file", "later.sdl"},
                         &why, keyboard.Slave()))
        << why;
    ASSERT_TRUE(cli.WaitForErr("Ctrl-] ends the run")) << cli.Transcript();

    stb.Write(Bytes{0x02, 0x01, 0x03}); // a start frame: the image is missing, so it asks
    ASSERT_TRUE(cli.WaitForErr("Path, or Enter to skip this start: ")) << cli.Transcript();
    EXPECT_TRUE(LineInput(keyboard.Slave())) << "the terminal's own line input while asking";
    const Bytes image = MakeLoaderImage({16});
    home.WriteWorkFile("found.sdl", image);
    keyboard.Write("found.sdl\n");
    EXPECT_EQ(Hex(stb.Read(4)), "02 01 0A 03 ") << cli.Transcript();
    ASSERT_TRUE(cli.WaitUntil([&] { return !LineInput(keyboard.Slave()); }))
        << "raw again after the answer";
    keyboard.Write("k");
    EXPECT_EQ(Hex(stb.Read(1)), Hex(ToBytes("k"))) << "the path was not sent, the key is";

    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_TRUE(SameMode(ModeOf(keyboard.Slave()), before));
}

TEST(CliKeys, WithoutATerminalKeysAreRefused) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, {"--keys", "--port", stb.SlavePath()})));
    EXPECT_EQ(cli.WaitForExit(), 2);
    EXPECT_NE(cli.Err().find("--keys needs a terminal on standard input"), std::string::npos)
        << cli.Err();
}
