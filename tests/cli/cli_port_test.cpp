// Which line dvkova-cli opens and with what line settings (options over the
// settings file), and the clear ends when the line cannot be had or goes away.

#include <csignal>
#include <gtest/gtest.h>

#include <filesystem>

#include "CliHarness.h"

namespace {

// Indices in file order: port, baud, data bits, flow, parity, stop bits.
constexpr int32_t kDefaults[6] = {0, 13, 3, 0, 0, 0};
// By the index order above: port 1 is COM2, baud 6 is 9600, data bits 2 is seven, parity 2 is even
// and stop bits 0 is one, with no flow control. The ready line for it reads "9600 bit/s, 7E1".
constexpr int32_t kCom2At9600Even7[6] = {1, 6, 2, 0, 2, 0};

struct PortCase {
    const char* name;
    const int32_t* settings;           // nullptr: no settings file
    int linkCom;                       // 0: no comN link; otherwise comN names the pty
    std::vector<std::string> portArgs; // "{pty}" stands for the pty's path
    uint32_t speed;                    // what the device must hold
    const char* line;                  // how the ready line describes the line
};

} // namespace

// Each row is a whole run with its own home and pty, so no settings file or link carries over to
// the next. The rows that mix sources show that options override the file field by field: "--speed
// 57600" over the 7E1 file gives 57600 but keeps 7E1.
TEST(CliPort, OpensThePortAndLineOfTheOptionsOrElseOfTheSettingsFile) {
    const PortCase cases[] = {
        {"no settings file: COM1 at 115200", nullptr, 1, {}, 115200, "115200 bit/s, 8N1"},
        {"settings file: COM2 at 9600, 7E1", kCom2At9600Even7, 2, {}, 9600, "9600 bit/s, 7E1"},
        {"--port com1 and --speed over the file",
         kCom2At9600Even7,
         1,
         {"--port", "com1", "--speed", "57600"},
         57600,
         "57600 bit/s, 7E1"},
        {"--port COM2 keeps the file's speed",
         kDefaults,
         2,
         {"--port", "COM2"},
         115200,
         "115200 bit/s, 8N1"},
        {"a device path at a speed POSIX lacks",
         nullptr,
         0,
         {"--port", "{pty}", "--speed=256000"},
         256000,
         "256000 bit/s, 8N1"},
        {"line options over the file",
         kCom2At9600Even7,
         2,
         {"--databits", "5", "--parity", "odd", "--stopbits", "1.5", "--flow", "xon/xoff"},
         9600,
         "9600 bit/s, 5O1.5, XOn/XOff"},
        {"short options and hardware flow",
         kCom2At9600Even7,
         0,
         {"-p", "{pty}", "-s4800", "--parity=None", "--stopbits", "2", "--flow", "Hardware"},
         4800,
         "4800 bit/s, 7N2, RTS/CTS"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PtyPair stb;
        ASSERT_TRUE(stb.Ok());
        // The settings file and the comN link have to be in place before the program starts,
        // because both decide which port it opens.
        if (c.settings != nullptr) {
            home.WriteSettings(c.settings);
        }
        if (c.linkCom != 0) {
            home.LinkCom(static_cast<unsigned>(c.linkCom), stb.SlavePath());
        }
        std::vector<std::string> args;
        // The pty's path is known only once stb exists, so the table holds a placeholder. It is
        // replaced only where it is the whole argument; "--port={pty}" would be passed on as it
        // stands.
        for (const std::string& a : c.portArgs) {
            args.push_back(a == "{pty}" ? stb.SlavePath() : a);
        }
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCli(cli, home, args, &why)) << why;
        EXPECT_NE(cli.Err().find(c.line), std::string::npos) << cli.Err();
        if (c.linkCom != 0) { // the ready line names the device the link leads to, and the link
            const std::string device = std::filesystem::canonical(stb.SlavePath()).string();
            EXPECT_NE(cli.Err().find(" (" + device + " via "), std::string::npos) << cli.Err();
        }
        // Line settings belong to the terminal device, not to one descriptor, so the test's own
        // end shows the speed the program set.
        EXPECT_EQ(DeviceSpeed(stb.Slave()), c.speed);

        // It is this line the program reads.
        stb.Write("hello\r\n");
        EXPECT_TRUE(cli.WaitForOut("hello\r\n")) << cli.Transcript();
        cli.Signal(SIGTERM);
        EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    }
}

TEST(CliPort, APortThatDoesNotOpenEndsWithStatusOneNamingIt) {
    TempHome home;
    const std::string missing = home.Root() + "/no-such-tty";
    // A dangling link: COM1 exists as a name, but its target was never created.
    home.LinkCom(1, home.Root() + "/unplugged-adapter");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> said;
    } cases[] = {
        {"a missing device path",
         {"--port", missing},
         {missing, "no such device; dvkova-cli --list-ports shows the serial devices present"}},
        {"COM1 whose link points to nothing",
         {"--port", "COM1"},
         {"COM1", "unplugged-adapter", "--list-ports"}},
        {"a file that is no serial device", {"--port", home.Root()}, {home.Root()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess cli;
        // Started directly rather than through StartCli, since these runs end without opening a
        // port.
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, c.args)));
        EXPECT_EQ(cli.WaitForExit(), 1) << cli.Transcript();
        // rfind with position 0 can match only at the start, so this requires the message to be
        // the first thing on standard error.
        EXPECT_EQ(cli.Err().rfind("dvkova-cli: ", 0), 0u) << cli.Err();
        for (const std::string& text : c.said) {
            EXPECT_NE(cli.Err().find(text), std::string::npos) << cli.Err();
        }
    }
}

TEST(CliPort, APortThatGoesAwayEndsWithStatusOneAndKeepsTheCapture) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath()}, &why)) << why;
    stb.Write("last words\r\n");
    // The text must have come through before the master closes; otherwise the hang-up could
    // overtake it and the capture check below would depend on timing.
    ASSERT_TRUE(cli.WaitForOut("last words\r\n")) << cli.Transcript();

    stb.CloseMaster(); // the adapter is pulled
    // Losing the device is a failure when --reconnect is not given, unlike a stop by SIGTERM,
    // which ends with 0.
    EXPECT_EQ(cli.WaitForExit(), 1) << cli.Transcript();
    EXPECT_NE(cli.Err().find("dvkova-cli: " + stb.SlavePath() + ": the device went away"),
              std::string::npos)
        << cli.Err();
    // Read after the exit, when nothing more can be written to the file.
    EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg.bin"), ToBytes("last words\r\n"));
}

TEST(CliPort, ACaptureFileThatCannotBeCreatedEndsWithStatusOne) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    ChildProcess cli;
    // The port is a working pty, so the missing directory in the capture path is the one thing
    // left to fail.
    ASSERT_TRUE(cli.Start(home.Child(
        DVKOVA_CLI_PATH, {"--port", stb.SlavePath(), "--capture", "no-such-dir/capture.bin"})));
    EXPECT_EQ(cli.WaitForExit(), 1) << cli.Transcript();
    EXPECT_NE(cli.Err().find("'no-such-dir/capture.bin': No such file or directory"),
              std::string::npos)
        << cli.Err();
}
