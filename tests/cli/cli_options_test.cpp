// The command line: what each accepted form means, that every mistake is
// refused with status 2 and one line saying why before anything opens, and
// what --list-ports shows.

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

#include "CliHarness.h"
#include "CliOptions.h"
#include "PortList.h"
#include "support/PtyPair.h"

namespace fs = std::filesystem;

// Checks the command line at two levels. Accepted forms and actions go straight through
// ParseCliOptions, which fills a CliOptions and returns a CliAction; most refusals, the help and
// the version are checked on the real program, where exit status and output streams count too. The
// port list is built by DescribeSerialPorts from a made-up device directory, then once by the
// program itself. Nearly all tests are tables whose rows name the arguments and the expected
// result, so a new option usually means new rows plus an entry in the list of help forms.
TEST(CliOptions, AcceptedFormsAndTheirMeaning) {
    // The longest path accepted; one character more is refused in the mistakes test.
    const std::string longPath(259, 'p');
    const std::string kCapture = "dvkovadbg.bin";
    const auto kDownload = CliMode::Download;
    const struct {
        std::vector<std::string> args;
        // A port given as a COM name sets only the number and one given as a path sets only the
        // device: COM2 gives 2 and "", ./ttyX gives 0 and "./ttyX". Without --port both stay
        // empty.
        unsigned com;
        std::string device;
        // 0 means that no --speed was given.
        int speed;
        CliMode mode;
        std::string file;
        std::string capture;
        // These four are optional because 0 is a real choice: --parity none gives 0, while no
        // --parity at all gives no value. Rows that leave them out therefore expect them unset.
        std::optional<int> dataBits = {};
        std::optional<int> parity = {};
        std::optional<int> stopBits = {};
        std::optional<int> flow = {};
        bool reconnect = false;
    } cases[] = {
        {{}, 0, "", 0, kDownload, "", kCapture},
        {{"--port", "COM1"}, 1, "", 0, kDownload, "", kCapture},
        {{"--port=com2"}, 2, "", 0, kDownload, "", kCapture},
        {{"--port", "Com255"}, 255, "", 0, kDownload, "", kCapture},
        {{"--port", "/dev/ttyUSB0"}, 0, "/dev/ttyUSB0", 0, kDownload, "", kCapture},
        {{"--port", "./ttyX"}, 0, "./ttyX", 0, kDownload, "", kCapture},
        {{"--speed", "110"}, 0, "", 110, kDownload, "", kCapture},
        {{"--speed=256000"}, 0, "", 256000, kDownload, "", kCapture},
        {{"--mode", "serial", "--file", "a.ser"}, 0, "", 0, CliMode::Serial, "a.ser", kCapture},
        {{"--mode=erase"}, 0, "", 0, CliMode::Erase, "", kCapture},
        {{"--mode", "Serial"}, 0, "", 0, CliMode::Serial, "", kCapture},
        {{"-mERASE"}, 0, "", 0, CliMode::Erase, "", kCapture},
        {{"--file", longPath, "--capture", "/tmp/c.bin"},
         0,
         "",
         0,
         kDownload,
         longPath,
         "/tmp/c.bin"},
        // The short forms, with the value apart or attached.
        {{"-p", "COM2", "-s9600", "-m", "serial", "-fa.ser", "-c", "c.bin"},
         2,
         "",
         9600,
         CliMode::Serial,
         "a.ser",
         "c.bin"},
        {{"-p/dev/ttyACM0", "-merase"}, 0, "/dev/ttyACM0", 0, CliMode::Erase, "", kCapture},
        // The line's settings by the dialog's labels, in any case; the port
        // takes the tables' values (stop bits 1.5 is code 1, XOn/XOff choice 1).
        {{"--databits", "7", "--parity", "EVEN", "--stopbits=1.5", "--flow", "xon/xoff"},
         0,
         "",
         0,
         kDownload,
         "",
         kCapture,
         7,
         2,
         1,
         1},
        {{"--databits=5", "--parity", "Odd", "--stopbits", "2", "--flow", "hardware"},
         0,
         "",
         0,
         kDownload,
         "",
         kCapture,
         5,
         1,
         2,
         2},
        {{"--parity", "none", "--stopbits", "1", "--flow", "None"},
         0,
         "",
         0,
         kDownload,
         "",
         kCapture,
         {},
         0,
         0,
         0},
        {{"-p", "COM2", "--reconnect"}, 2, "", 0, kDownload, "", kCapture, {}, {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Fresh for each row, so no value from an earlier row can satisfy a check and the defaults
        // are tested as well.
        CliOptions options;
        std::string error;
        ASSERT_EQ(ParseCliOptions(c.args, &options, &error), CliAction::Run) << error;
        EXPECT_EQ(options.comNumber, c.com);
        EXPECT_EQ(options.devicePath, c.device);
        EXPECT_EQ(options.speed, c.speed);
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.file, c.file);
        EXPECT_EQ(options.capturePath, c.capture);
        // The data bits hold the number itself (7 gives 7), unlike the three after it, which hold
        // a position in the list of choices: none, odd, even are 0, 1, 2.
        EXPECT_EQ(options.dataBits, c.dataBits);
        EXPECT_EQ(options.parity, c.parity);
        EXPECT_EQ(options.stopBits, c.stopBits);
        EXPECT_EQ(options.flow, c.flow);
        EXPECT_EQ(options.reconnect, c.reconnect);
    }
}

// The parse goes from left to right. --help returns at once, so the unknown --frob after it is
// never looked at, whereas --list-ports is only noted and the parse goes on to find the mistake.
TEST(CliOptions, ActionsOtherThanARun) {
    const struct {
        std::vector<std::string> args;
        CliAction action;
    } cases[] = {
        {{"-h"}, CliAction::Help},
        {{"--port", "COM1", "--help", "--frob"}, CliAction::Help}, // it ends the parse
        {{"-V"}, CliAction::Version},
        {{"--version"}, CliAction::Version},
        {{"--list-ports"}, CliAction::ListPorts},
        {{"--list-ports", "--frob"}, CliAction::Bad}, // a list does not hide a mistake
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliOptions(c.args, &options, &error), c.action);
    }
}

TEST(CliOptions, MistakesEndWithStatusTwoAndOneLineSayingWhy) {
    const std::string tooLong(260, 'p');
    const struct {
        std::vector<std::string> args;
        // The start of the message after the program's name; a row may stop early, as the rows
        // that end in "is not one of" do.
        std::string said;
    } cases[] = {
        {{"--speed", "1234"},
         "--speed '1234' is not one of the line speeds: 110 300 600 1200 2400 4800 9600 14400 "
         "19200 28800 38400 56000 57600 115200 256000"},
        {{"--speed", "+9600"}, "--speed '+9600' is not one of"},
        {{"--speed", "99999999999999999999"}, "--speed '99999999999999999999' is not one of"},
        {{"--speed="}, "--speed '' is not one of"},
        {{"--mode", "upload"}, "--mode 'upload' is not one of download, serial, erase"},
        {{"--port", "COM0"}, "--port 'COM0' is neither"},
        {{"--port", "COM256"}, "--port 'COM256' is neither"},
        {{"-p", "LPT1"}, "--port 'LPT1' is neither"},
        {{"--port", "COM"}, "--port 'COM' is neither"},
        {{"--file", tooLong}, "--file path is 260 characters long; at most 259 fit"},
        {{"--capture", tooLong}, "--capture path is 260 characters long"},
        {{"--file="}, "--file needs a path"},
        {{"--port"}, "--port needs a value"},
        {{"--mode", "serial", "-f"}, "--file needs a value"},
        {{"--databits", "9"}, "--databits '9' is not one of 5, 6, 7, 8"},
        {{"--parity", "mark"}, "--parity 'mark' is not one of none, odd, even"},
        {{"--stopbits", "3"}, "--stopbits '3' is not one of 1, 1.5, 2"},
        {{"--flow", "rts"}, "--flow 'rts' is not one of none, xon/xoff, hardware"},
        {{"--port", "COM1", "-p", "COM2"}, "--port is given twice"},
        {{"--flow=none", "--flow=none"}, "--flow is given twice"},
        {{"--list-ports", "--list-ports"}, "--list-ports is given twice"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--reconnect=1"}, "--reconnect takes no value"},
        {{"--reconnect", "--reconnect"}, "--reconnect is given twice"},
        {{"--keys=yes"}, "--keys takes no value"},
        {{"--baud", "9600"}, "unknown option '--baud'"},
        {{"--portx", "COM1"}, "unknown option '--portx'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-Vv"}, "unknown option '-Vv'"},
        {{"COM1"}, "unexpected argument 'COM1'"},
        {{"-"}, "unexpected argument '-'"},
    };
    // One home for all the rows, so the single check after the loop covers every run.
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ChildProcess cli;
        // The real program is run because the exit status and the choice of stream are not visible
        // from ParseCliOptions.
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, c.args)));
        EXPECT_EQ(cli.WaitForExit(), 2) << cli.Transcript();
        const std::string err = cli.Err();
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(err.rfind("dvkova-cli: " + c.said, 0), 0u) << err;
        const std::string pointer = "; see dvkova-cli --help\n";
        // The size is compared first: with a shorter text the unsigned subtraction would wrap
        // round and compare() would throw.
        EXPECT_TRUE(err.size() > pointer.size() &&
                    err.compare(err.size() - pointer.size(), pointer.size(), pointer) == 0)
            << err;
        // The first line break must also be the last character, which rules out a second line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_EQ(cli.Out(), "");
    }
    // The default capture file would be in the working directory had any of these runs got as far
    // as opening it.
    EXPECT_FALSE(fs::exists(home.Work() + "/dvkovadbg.bin"));
}

TEST(CliOptions, HelpAndVersionGoToStandardOutput) {
    TempHome home;
    // The expected output is the whole text, so the help must be exactly what CliUsage() returns,
    // with nothing before or after it.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, CliUsage()},
        {{"--port", "COM1", "-h"}, CliUsage()},
        {{"--version"}, "dvkova-cli 1.0\n"},
        {{"-V"}, "dvkova-cli 1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, c.args)));
        EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
        EXPECT_EQ(cli.Out(), c.out);
        EXPECT_EQ(cli.Err(), "");
    }
    // Every option the parser knows is in the help, in both forms where it has two.
    for (const char* form :
         {"-p, --port NAME", "-s, --speed N", "-m, --mode MODE", "-f, --file PATH",
          "-c, --capture PATH", "--databits N", "--parity P", "--stopbits N", "--flow F",
          "--reconnect", "--keys", "--list-ports", "-h, --help", "-V, --version"}) {
        // The spelling and spacing of each form must match the help text exactly; a reworded help
        // line needs its entry here changed too.
        EXPECT_NE(CliUsage().find(form), std::string::npos) << form;
    }
    EXPECT_EQ(CliUsage().rfind("Usage: dvkova-cli ", 0), 0u);
}

// A device tree of its own: devices with by-id names first (in the order of
// those names), then the numbered devices of
// each kind in numeric order; names that are no serial device are left out.
TEST(CliListPorts, DevicesWithTheirByIdNamesAndWhereTheComNamesLead) {
    TempDir root("dvkova-dev");
    const fs::path dev = root.Path();
    const fs::path byId = dev / "serial" / "by-id";
    fs::create_directories(byId);
    // Created out of order on purpose: sorted as text, ttyS10 would come before ttyS2, but the
    // list must put it last. The names from tty1 on must not appear.
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyUSB1", "ttyACM0",
                             "tty1", "ttyprintk", "ttySX", "console"}) {
        root.WriteFile(name, Bytes{});
    }
    // The targets are relative to the by-id directory, so ../../ttyUSB1 leads to ttyUSB1 at the
    // top of the device tree.
    fs::create_symlink("../../ttyUSB1", byId / "usb-FTDI_FT232R_A1-if00-port0");
    // Two names for one device must share a single line, in name order.
    fs::create_symlink("../../ttyACM0", byId / "usb-Arduino_Uno_75830-if00");
    fs::create_symlink("../../ttyACM0", byId / "usb-Arduino_Uno_75830-if01");
    // ttyUSB7 was never created, so neither this name nor its device may be listed.
    fs::create_symlink("../../ttyUSB7", byId / "usb-Unplugged_X-if00-port0");
    TempDir settings("dvkova-settings");
    // com2 points to another link. The list shows that first target, the by-id path, and not the
    // ttyUSB1 behind it.
    fs::create_symlink(byId / "usb-FTDI_FT232R_A1-if00-port0", settings.Path() + "/com2");

    const std::string d = dev.string();
    // ttyACM0 leads because usb-Arduino sorts before usb-FTDI, then comes ttyUSB1; the devices
    // without a by-id name follow as ttyUSB0 and ttyS0, 1, 2, 10. COM1 has no link in the settings
    // directory, so it falls back to the real /dev/ttyS0 even though the tree is made up, and
    // whether "(missing)" follows depends on the machine running the test.
    EXPECT_EQ(DescribeSerialPorts(d, settings.Path()),
              d + "/ttyACM0  usb-Arduino_Uno_75830-if00  usb-Arduino_Uno_75830-if01\n" + //
                  d + "/ttyUSB1  usb-FTDI_FT232R_A1-if00-port0\n" +                      //
                  d + "/ttyUSB0\n" + d + "/ttyS0\n" + d + "/ttyS1\n" + d + "/ttyS2\n" + d +
                  "/ttyS10\n"
                  "COM1 = /dev/ttyS0" +
                  (fs::exists("/dev/ttyS0") ? "" : " (missing)") + "\nCOM2 = " + settings.Path() +
                  "/com2 -> " + (byId / "usb-FTDI_FT232R_A1-if00-port0").string() + "\n");

    // A link to a device that is gone still names the port, and says so.
    fs::remove(dev / "ttyUSB1");
    // The by-id link is left in place, now leading nowhere: the device's line must go, while the
    // COM2 line stays and gains "(missing)".
    const std::string text = DescribeSerialPorts(d, settings.Path());
    EXPECT_EQ(text.find("/ttyUSB1"), std::string::npos) << text;
    EXPECT_NE(
        text.find("/com2 -> " + (byId / "usb-FTDI_FT232R_A1-if00-port0").string() + " (missing)\n"),
        std::string::npos)
        << text;
    // A directory that does not exist gives a message in place of the device lines. Only the start
    // is compared, since more text may follow it.
    EXPECT_EQ(DescribeSerialPorts((dev / "nothing").string(), settings.Path())
                  .rfind("no serial devices under " + d + "/nothing\n", 0),
              0u);
}

// The program itself: the real /dev, and COM1 in its settings directory.
TEST(CliListPorts, ListsAndExitsWithoutOpeningAnything) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    // Makes COM1 lead to the pseudo-terminal through a link in the settings directory, so the
    // expected line does not depend on the machine's own ports.
    home.LinkCom(1, stb.SlavePath());
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, {"--list-ports"})));
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    // COM2 must follow directly after the path, which also proves that COM1 is not marked
    // "(missing)". What COM2 leads to is left open.
    EXPECT_NE(cli.Out().find("\nCOM1 = " + home.SettingsDir() + "/com1 -> " + stb.SlavePath() +
                             "\nCOM2 = "),
              std::string::npos)
        << cli.Out();
    EXPECT_EQ(cli.Err(), "");
    EXPECT_FALSE(fs::exists(home.Work() + "/dvkovadbg.bin"));
}

// Without options the report has a default name, while the log path stays empty. Both follow the
// same rules as --file and --capture: a path may not be empty, has at most 259 characters and is
// given once.
TEST(CliOptions, TheReportAndTheLogTakeAPath) {
    const struct {
        std::vector<std::string> args;
        CliAction action;
        std::string report;
        std::string log;
        std::string error;
    } cases[] = {
        {{}, CliAction::Run, "dvkova-report.csv", "", ""},
        {{"--report", "boxes.csv", "--log=line.log"}, CliAction::Run, "boxes.csv", "line.log", ""},
        {{"--report="}, CliAction::Bad, "", "", "--report needs a path"},
        {{"--log"}, CliAction::Bad, "", "", "--log needs a value"},
        {{"--log", std::string(260, 'p')},
         CliAction::Bad,
         "",
         "",
         "--log path is 260 characters long; at most 259 fit"},
        {{"--log", "a", "--log", "b"}, CliAction::Bad, "", "", "--log is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CliOptions options;
        std::string error;
        // Fatal, so a wrong action ends the test before the fields are compared.
        ASSERT_EQ(ParseCliOptions(c.args, &options, &error), c.action);
        // Compared whole: the parser's own text has neither the "dvkova-cli: " in front nor the
        // pointer to --help behind that the program prints. An accepted row must leave it empty.
        EXPECT_EQ(error, c.error);
        // The empty paths in the refused rows only fill the table; what the options hold after a
        // refusal is not checked.
        if (c.action == CliAction::Run) {
            EXPECT_EQ(options.reportPath, c.report);
            EXPECT_EQ(options.logPath, c.log);
        }
    }
    for (const char* form : {"--report PATH", "--log PATH"}) {
        EXPECT_NE(CliUsage().find(form), std::string::npos) << form;
    }
}
