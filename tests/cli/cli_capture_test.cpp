// The files around dvkova-cli stay whole: a capture path that is another of
// its files, a link, a FIFO or a directory is refused before anything is
// emptied; a second program leaves the first one's capture alone; a FIFO
// given as the image neither hangs the program nor keeps a signal from
// stopping it. And XOn/XOff, when chosen, does not eat the STB's 0x11/0x13.

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliHarness.h"
#include "support/Bytes.h"

namespace {

constexpr int kGenerousMs = 10000; // how long a program that does not hang may take

const Bytes kPrecious = ToBytes("\x11\x03 bytes that must survive");

Bytes DataRequest(uint32_t offset, uint16_t length) {
    return DataRequestFrame(offset, length);
}

} // namespace

TEST(CliCapture, APathThatIsAnotherFileIsRefusedBeforeAnythingIsEmptied) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    const std::string image = home.WriteWorkFile("boot.sdl", kPrecious);
    const std::string list = home.WriteWorkFile("list.ser", kPrecious);
    home.WriteWorkFile("dvkovadbg.bin", kPrecious);
    const int32_t defaults[6] = {0, 13, 3, 0, 0, 0};
    home.WriteSettings(defaults);
    const std::string settings = home.SettingsDir() + "/LCom.cfg";
    const Bytes settingsBytes = ReadBytes(settings);
    std::filesystem::create_symlink(home.Work() + "/boot.sdl", home.Work() + "/link.bin");
    ASSERT_EQ(mkfifo((home.Work() + "/fifo.bin").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"the loader image",
         {"--file", "boot.sdl", "--capture", "./boot.sdl"},
         "it is the loader image (boot.sdl)"},
        {"the serial-number list",
         {"--mode", "serial", "--file", "list.ser", "--capture", list},
         "it is the serial-number list (list.ser)"},
        {"the port", {"--capture", stb.SlavePath()}, "it is the port's device"},
        {"the settings file", {"--capture", settings}, "it is the settings file"},
        {"a symbolic link", {"--capture", "link.bin"}, "a symbolic link, not followed"},
        {"a FIFO", {"--capture", "fifo.bin"}, "a FIFO, not a regular file"},
        {"a directory", {"--capture", home.Root()}, "a directory, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", stb.SlavePath()});
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, args)));
        const std::optional<int> status =
            cli.WaitForExit(kGenerousMs, ChildProcess::IfStillRunning::Kill);
        ASSERT_TRUE(status.has_value()) << "it hung\n" << cli.Transcript();
        EXPECT_EQ(*status, 2) << cli.Transcript();
        EXPECT_EQ(cli.Err().rfind("dvkova-cli: refusing the capture file '", 0), 0u) << cli.Err();
        EXPECT_NE(cli.Err().find(c.said), std::string::npos) << cli.Err();
        EXPECT_EQ(ReadBytes(image), kPrecious);
        EXPECT_EQ(ReadBytes(list), kPrecious);
        EXPECT_EQ(ReadBytes(settings), settingsBytes);
        EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg.bin"), kPrecious);
        EXPECT_TRUE(stb.ReadAvailable().empty()) << "nothing went to the STB";
    }
}

// The serial-number ledger, named or the default one, is none of the
// program's other files: each is refused with status 2 and the ledger keeps
// every byte (a capture would empty it, a report or log would add to it).
TEST(CliCapture, TheLedgerIsRefusedAsCaptureReportLogImageOrList) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    const Bytes ledgerText = ToBytes("1000001,7\t2026-01-01T00:00:00+0000\th\tCOM1\tl.ser\tabc\n");
    const std::string named = home.WriteWorkFile("station.ledger", ledgerText);
    std::filesystem::create_hard_link(named, home.Work() + "/other-name");
    std::filesystem::create_directories(home.ConfigHome() + "/dvkova");
    const std::string byDefault = home.ConfigHome() + "/dvkova/issued.ledger"; // XDG_DATA_HOME's
    WriteBytes(byDefault, ledgerText);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"capture", {"--ledger", named, "--capture", "other-name"}, "refusing --capture"},
        {"report", {"--ledger", "./station.ledger", "--report", named}, "refusing --report"},
        {"log", {"--ledger", named, "--log", "other-name"}, "refusing --log"},
        {"list", {"--ledger", named, "--mode", "serial", "--file", named}, "refusing --file"},
        {"image", {"--ledger", named, "--file", "other-name"}, "refusing --file"},
        {"the default ledger as capture", {"--capture", byDefault}, "refusing --capture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", stb.SlavePath()});
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, args)));
        const std::optional<int> status =
            cli.WaitForExit(kGenerousMs, ChildProcess::IfStillRunning::Kill);
        ASSERT_TRUE(status.has_value()) << "it hung\n" << cli.Transcript();
        EXPECT_EQ(*status, 2) << cli.Transcript();
        EXPECT_EQ(cli.Err().rfind("dvkova-cli: " + c.said, 0), 0u) << cli.Err();
        EXPECT_NE(cli.Err().find("it is the serial-number ledger"), std::string::npos) << cli.Err();
        EXPECT_EQ(ReadBytes(named), ledgerText);
        EXPECT_EQ(ReadBytes(byDefault), ledgerText);
        EXPECT_FALSE(std::filesystem::exists(home.Work() + "/dvkovadbg.bin")) << "nothing opened";
        EXPECT_TRUE(stb.ReadAvailable().empty()) << "nothing went to the STB";
    }
}

// A FIFO's open would wait for a writer for ever. Given as the image it is
// refused when the STB asks; at a terminal the program asks for another
// file, and a signal still stops it.
TEST(CliCapture, AFifoAsTheImageIsRefusedAndNeverKeepsASignalFromStopping) {
    for (const bool atTerminal : {false, true}) {
        SCOPED_TRACE(atTerminal ? "at a terminal" : "without a terminal");
        TempHome home;
        PtyPair stb;
        PtyPair keyboard{{.raw = false}};
        ASSERT_TRUE(stb.Ok() && keyboard.Ok());
        ASSERT_EQ(mkfifo((home.Work() + "/boot.sdl").c_str(), 0600), 0);
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath(), "--file", "boot.sdl"}, &why,
                             atTerminal ? keyboard.Slave() : -1))
            << why;
        stb.Write(Bytes{0x02, 0x01, 0x03});
        if (atTerminal) {
            ASSERT_TRUE(cli.WaitForErr("(boot.sdl: a FIFO, not a regular file). Path"))
                << cli.Transcript();
            cli.Signal(SIGTERM);
        }
        const std::optional<int> status =
            cli.WaitForExit(kGenerousMs, ChildProcess::IfStillRunning::Kill);
        ASSERT_TRUE(status.has_value()) << "it hung\n" << cli.Transcript();
        EXPECT_EQ(*status, atTerminal ? 0 : 2) << cli.Transcript();
        if (!atTerminal) {
            EXPECT_NE(cli.Err().find("cannot use loader image 'boot.sdl': a FIFO, not a regular "
                                     "file"),
                      std::string::npos)
                << cli.Err();
        }
        EXPECT_TRUE(stb.ReadAvailable().empty()) << "no acknowledgement without an image";
    }
}

// Two programs in one working directory. One whose port does not open
// touches no capture; one whose port opens writes dvkovadbg-2.bin and says
// so; the first one's capture goes on whole, without a hole.
TEST(CliCapture, ASecondProgramInTheSameDirectoryLeavesTheFirstCaptureWhole) {
    TempHome home;
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    ChildProcess one;
    std::string why;
    ASSERT_TRUE(StartCli(one, home, {"--port", first.SlavePath()}, &why)) << why;
    first.Write("first STB, part one\r\n");
    ASSERT_TRUE(one.WaitForOut("part one\r\n")) << one.Transcript();

    ChildProcess portless;
    ASSERT_TRUE(
        portless.Start(home.Child(DVKOVA_CLI_PATH, {"--port", home.Root() + "/no-such-tty"})));
    EXPECT_EQ(portless.WaitForExit(), 1) << portless.Transcript();
    EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg.bin"), ToBytes("first STB, part one\r\n"));

    ChildProcess two;
    ASSERT_TRUE(StartCli(two, home, {"--port", second.SlavePath()}, &why)) << why;
    EXPECT_NE(two.Err().find("dvkova-cli: dvkovadbg.bin is in use by another DVKova; this one "
                             "captures to dvkovadbg-2.bin\n"),
              std::string::npos)
        << two.Err();
    EXPECT_NE(two.Err().find("; capture in dvkovadbg-2.bin\n"), std::string::npos) << two.Err();
    second.Write("second STB\r\n");
    ASSERT_TRUE(two.WaitForOut("second STB\r\n")) << two.Transcript();
    first.Write("first STB, part two\r\n");
    ASSERT_TRUE(one.WaitForOut("part two\r\n")) << one.Transcript();

    for (ChildProcess* cli : {&one, &two}) {
        cli->Signal(SIGTERM);
        EXPECT_EQ(cli->WaitForExit(), 0) << cli->Transcript();
    }
    EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg.bin"),
              ToBytes("first STB, part one\r\nfirst STB, part two\r\n"));
    EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg-2.bin"), ToBytes("second STB\r\n"));
}

// XOn/XOff chosen in the settings: every request below carries 0x11 or 0x13
// in its length or offset, as real boots do. The line must pass them on (a
// driver doing XOn/XOff would swallow them and stop sending at 0x13).
TEST(CliCapture, XonXoffChosenIsNotAppliedSoRequestsWithItsBytesAreServedWhole) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    const int32_t xonXoff[6] = {0, 13, 3, 1, 0, 0}; // file order: flow is the fourth
    home.WriteSettings(xonXoff);
    const Bytes image = MakeLoaderImage({0x1400, 0x1300, 0x200});
    home.WriteWorkFile("boot.sdl", image);
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath(), "--file", "boot.sdl"}, &why))
        << why;
    EXPECT_NE(cli.Err().find("115200 bit/s, 8N1, XOn/XOff chosen, not applied"), std::string::npos)
        << cli.Err();

    Bytes sent{0x02, 0x01, 0x03};
    stb.Write(sent);
    ASSERT_EQ(Hex(stb.Read(4)), "02 01 0A 03 ");
    const struct {
        uint32_t offset;
        uint16_t length;
    } requests[] = {{0x13, 0x11}, {0x11, 0x13}, {0x1311, 0x1113}, {0x13, 0x1311}, {0x2113, 0x13}};
    for (const auto& r : requests) {
        ASSERT_LE(r.offset + r.length, image.size());
        const Bytes request = DataRequest(r.offset, r.length);
        stb.Write(request);
        sent.insert(sent.end(), request.begin(), request.end());
        EXPECT_EQ(Hex(stb.Read(r.length)),
                  Hex(Bytes(image.begin() + r.offset, image.begin() + r.offset + r.length)))
            << "offset " << r.offset << " length " << r.length;
    }
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_EQ(Hex(ReadBytes(home.Work() + "/dvkovadbg.bin")), Hex(sent));
}

TEST(CliCapture, ADamagedSettingsFileIsSaidOnce) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    const int32_t indices[6] = {0, 6, 3, 0, 0, 0};
    home.WriteSettings(indices);
    std::filesystem::resize_file(home.SettingsDir() + "/LCom.cfg", 23);
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath()}, &why)) << why;
    const std::string said =
        "dvkova-cli: " + home.SettingsDir() + "/LCom.cfg: 23 bytes, not 24: using the defaults\n";
    EXPECT_NE(cli.Err().find(said), std::string::npos) << cli.Err();
    EXPECT_EQ(cli.Err().find(said), cli.Err().rfind(said)) << "said once";
    EXPECT_EQ(DeviceSpeed(stb.Slave()), 115200u) << "the defaults, not the file's 9600";
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
}
