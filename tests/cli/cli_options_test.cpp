// The command line: what each accepted form means, and that every mistake is
// refused with status 2 and the usage on standard error before anything opens.

#include <filesystem>
#include <gtest/gtest.h>

#include "CliHarness.h"
#include "CliOptions.h"

TEST(CliOptions, AcceptedFormsAndTheirMeaning) {
    const std::string longPath(259, 'p');
    const struct {
        std::vector<std::string> args;
        unsigned com;
        std::string device;
        int speed;
        CliMode mode;
        std::string file;
        std::string capture;
    } cases[] = {
        {{}, 0, "", 0, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--port", "COM1"}, 1, "", 0, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--port=com2"}, 2, "", 0, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--port", "Com255"}, 255, "", 0, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--port", "/dev/ttyUSB0"}, 0, "/dev/ttyUSB0", 0, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--port", "./ttyX"}, 0, "./ttyX", 0, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--speed", "110"}, 0, "", 110, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--speed=256000"}, 0, "", 256000, CliMode::Download, "", "dvkovadbg.bin"},
        {{"--mode", "serial", "--file", "a.ser"},
         0,
         "",
         0,
         CliMode::Serial,
         "a.ser",
         "dvkovadbg.bin"},
        {{"--mode=erase"}, 0, "", 0, CliMode::Erase, "", "dvkovadbg.bin"},
        {{"--file", longPath, "--capture", "/tmp/c.bin"},
         0,
         "",
         0,
         CliMode::Download,
         longPath,
         "/tmp/c.bin"},
        {{"--port", "COM1", "--port", "/dev/x"},
         0,
         "/dev/x",
         0,
         CliMode::Download,
         "",
         "dvkovadbg.bin"},
    };
    for (const auto& c : cases) {
        CliOptions options;
        std::string error;
        ASSERT_EQ(ParseCliOptions(c.args, &options, &error), CliAction::Run)
            << ::testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(options.comNumber, c.com);
        EXPECT_EQ(options.devicePath, c.device);
        EXPECT_EQ(options.speed, c.speed);
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.file, c.file);
        EXPECT_EQ(options.capturePath, c.capture);
    }
}

TEST(CliOptions, MistakesEndWithStatusTwoAndTheUsage) {
    const std::string tooLong(260, 'p');
    const struct {
        std::vector<std::string> args;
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
        {{"--port", "LPT1"}, "--port 'LPT1' is neither"},
        {{"--port", "COM"}, "--port 'COM' is neither"},
        {{"--file", tooLong}, "--file path is 260 characters long; at most 259 fit"},
        {{"--capture", tooLong}, "--capture path is 260 characters long"},
        {{"--file="}, "--file needs a path"},
        {{"--port"}, "--port needs a value"},
        {{"--mode", "serial", "--file"}, "--file needs a value"},
        {{"--baud", "9600"}, "unknown option '--baud'"},
        {{"-p", "COM1"}, "unknown option '-p'"},
        {{"COM1"}, "unexpected argument 'COM1'"},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, c.args)));
        EXPECT_EQ(cli.WaitForExit(), 2) << cli.Transcript();
        EXPECT_EQ(cli.Err().rfind("dvkova-cli: " + c.said, 0), 0u) << cli.Err();
        EXPECT_NE(cli.Err().find("Usage: dvkova-cli"), std::string::npos);
        EXPECT_EQ(cli.Out(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(home.Work() + "/dvkovadbg.bin"));
}

TEST(CliOptions, HelpAndVersionGoToStandardOutput) {
    TempHome home;
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, CliUsage()},
        {{"--port", "COM1", "-h"}, CliUsage()},
        {{"--version"}, "dvkova-cli 1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(home.Child(DVKOVA_CLI_PATH, c.args)));
        EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
        EXPECT_EQ(cli.Out(), c.out);
        EXPECT_EQ(cli.Err(), "");
    }
    EXPECT_NE(CliUsage().find("--speed N"), std::string::npos);
}
