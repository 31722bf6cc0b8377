// dvkova-cli against dvkova-stbsim, the simulated STB, one whole session per
// mode. The simulator waits until the PC side has spoken, so nothing it says
// is lost to the queue flush of the port's opening: the test speaks for the
// PC once dvkova-cli has its port open. When the simulator ends, its line
// goes away, and dvkova-cli ends with status 1 as it does for any lost port.

#ifdef DVKOVA_STBSIM_PATH

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CliHarness.h"

namespace {

struct Session {
    TempHome home;
    ChildProcess sim;
    ChildProcess cli;
    int slave = -1; // the test's own hold on the simulator's line

    ~Session() {
        if (slave >= 0) {
            close(slave);
        }
    }

    // Runs a generator of the simulator to its end.
    bool Generate(const std::vector<std::string>& args) {
        ChildProcess gen;
        return gen.Start(home.Child(DVKOVA_STBSIM_PATH, args)) && gen.WaitForExit() == 0;
    }

    // The simulator on a pty linked as COM1, then dvkova-cli on COM1 (the
    // default port without a settings file), then the PC's first byte.
    void Run(const std::vector<std::string>& simArgs, const std::vector<std::string>& cliArgs) {
        std::vector<std::string> args{"--pty",     "--link", home.SettingsDir() + "/com1",
                                      "--wait-pc", "--sent", "sent.bin"};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        ASSERT_TRUE(sim.Start(home.Child(DVKOVA_STBSIM_PATH, args)));
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.Out().find('\n') != std::string::npos; }));
        const std::string first = sim.Out().substr(0, sim.Out().find('\n'));
        ASSERT_EQ(first.rfind("stbsim: pty ", 0), 0u) << sim.Transcript();
        slave = open(first.substr(12).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);

        std::string why;
        ASSERT_TRUE(StartCli(cli, home, cliArgs, &why)) << why;
        ASSERT_EQ(write(slave, "\n", 1), 1);

        ASSERT_TRUE(sim.WaitForExit(60000)) << sim.Transcript() << "\n" << cli.Transcript();
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.Transcript() << "\n" << cli.Transcript();
        EXPECT_NE(sim.Out().find("stbsim: done ok\n"), std::string::npos) << sim.Out();

        EXPECT_EQ(cli.WaitForExit(), 1) << cli.Transcript();
        EXPECT_NE(cli.Err().find("the device went away"), std::string::npos) << cli.Err();
        EXPECT_EQ(Hex(ReadBytes(home.Work() + "/dvkovadbg.bin")),
                  Hex(ReadBytes(home.Work() + "/sent.bin")));
    }

    size_t CountOut(const std::string& text) const {
        size_t count = 0;
        for (size_t at = cli.Out().find(text); at != std::string::npos;
             at = cli.Out().find(text, at + 1)) {
            ++count;
        }
        return count;
    }
};

} // namespace

TEST(CliWithStbSim, DownloadServesTwoBootsOfAManyBlockImage) {
    Session s;
    ASSERT_TRUE(s.Generate({"--make-image", "boot.sdl", "--blocks", "12", "--short-fields"}));
    s.Run({"--mode", "download", "--count", "2", "--expect", "boot.sdl", "--split"},
          {"--file", "boot.sdl"});
    EXPECT_NE(s.sim.Out().find("stbsim: image intact\n"), std::string::npos) << s.sim.Out();
    EXPECT_EQ(s.CountOut("STB boot loader v1.0\r\n"), 2u) << s.cli.Out();
    EXPECT_EQ(s.CountOut("\r\n<<STB_START>>"), 2u) << s.cli.Out();
    EXPECT_EQ(s.CountOut("\r\n<<TIME_REQUEST>>"), 2u) << s.cli.Out();
    EXPECT_NE(s.cli.Out().find("\r\n<<DATA_REQUEST>> off = 0;"), std::string::npos);
}

TEST(CliWithStbSim, SerialHandsEachStbTheNextRecordOfTheList) {
    Session s;
    ASSERT_TRUE(s.Generate({"--make-list", "list.ser", "--records", "3"}));
    s.Run({"--mode", "serial", "--count", "3", "--expect", "list.ser"},
          {"--mode", "serial", "--file", "list.ser"});
    EXPECT_EQ(s.sim.Out().find("crc bad"), std::string::npos) << s.sim.Out();
    EXPECT_EQ(s.CountOut("\r\n<<KOVA_SER_DATA>>"), 3u) << s.cli.Out();
}

TEST(CliWithStbSim, EraseTellsTheStbToEraseItsKey) {
    Session s;
    s.Run({"--mode", "erase"}, {"--mode", "erase"});
    EXPECT_NE(s.sim.Out().find("stbsim: erase key ack\n"), std::string::npos) << s.sim.Out();
    EXPECT_NE(s.cli.Out().find("\r\n<<KOVA_ERASE_DATA>>"), std::string::npos) << s.cli.Out();
}

#endif // DVKOVA_STBSIM_PATH
