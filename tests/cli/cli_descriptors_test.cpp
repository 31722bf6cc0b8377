// dvkova-cli started without some of its standard descriptors (from a
// service manager, a cron job, "cmd <&- >&-"), or with a standard output
// whose reader goes away: it serves a whole boot from dvkova-stbsim, keeps
// every byte in the capture, and ends only when the line goes away, never
// because it read its own output as a stop signal.

#ifdef DVKOVA_STBSIM_PATH

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include "CliHarness.h"

namespace {

struct StartCase {
    const char* name;
    std::vector<int> closed; // standard descriptors the program starts without
    bool readerGoes;         // its standard output's reader goes away before the boot
};

bool Has(const std::vector<int>& fds, int fd) {
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

} // namespace

TEST(CliDescriptors, ServesAWholeBootWithoutItsStandardDescriptors) {
    const StartCase cases[] = {
        {"standard input closed", {0}, false},       {"standard output closed", {1}, false},
        {"standard error closed", {2}, false},       {"input and output closed", {0, 1}, false},
        {"output and error closed", {1, 2}, false},  {"all three closed", {0, 1, 2}, false},
        {"the output's reader goes away", {}, true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ChildProcess gen;
        ASSERT_TRUE(gen.Start(
            home.Child(DVKOVA_STBSIM_PATH, {"--make-image", "boot.sdl", "--blocks", "4"})));
        ASSERT_EQ(gen.WaitForExit(), 0) << gen.Transcript();

        // The simulator waits for the PC's first byte, so that the queue
        // flush of the port's opening loses nothing it says.
        ChildProcess sim;
        ASSERT_TRUE(sim.Start(home.Child(
            DVKOVA_STBSIM_PATH, {"--pty", "--link", home.SettingsDir() + "/com1", "--wait-pc",
                                 "--sent", "sent.bin", "--expect", "boot.sdl"})));
        const std::optional<std::string> simPty = sim.WaitForLine("stbsim: pty ");
        ASSERT_TRUE(simPty) << sim.Transcript();
        const int pcSide = open(simPty->substr(12).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(pcSide, 0);

        // Without standard error there is no ready line: the capture file,
        // created once the port is open, says it instead.
        ChildOptions options = home.Child(DVKOVA_CLI_PATH, {"--file", "boot.sdl"});
        options.closedFds = c.closed;
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(options));
        const std::string capture = home.Work() + "/dvkovadbg.bin";
        EXPECT_TRUE(cli.WaitUntil([&] { return std::filesystem::exists(capture); }));
        ASSERT_TRUE(cli.Running()) << cli.Transcript();
        if (c.readerGoes) {
            cli.CloseOut();
        }
        ASSERT_EQ(write(pcSide, "\n", 1), 1);

        EXPECT_EQ(sim.WaitForExit(60000), 0) << sim.Transcript() << "\n" << cli.Transcript();
        EXPECT_NE(sim.Out().find("stbsim: image intact\n"), std::string::npos) << sim.Out();
        EXPECT_NE(sim.Out().find("stbsim: done ok\n"), std::string::npos) << sim.Out();
        close(pcSide);
        EXPECT_EQ(cli.WaitForExit(), 1) << "ended by the line going away\n" << cli.Transcript();
        if (!Has(c.closed, 2)) {
            EXPECT_NE(cli.Err().find("the device went away"), std::string::npos) << cli.Err();
        }
        if (!Has(c.closed, 1) && !c.readerGoes) {
            EXPECT_NE(cli.Out().find("\r\n<<DATA_REQUEST>>"), std::string::npos) << cli.Out();
        }
        EXPECT_EQ(Hex(ReadBytes(capture)), Hex(ReadBytes(home.Work() + "/sent.bin")));
    }
}

#endif // DVKOVA_STBSIM_PATH
