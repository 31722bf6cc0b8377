// dvkova-cli against dvkova-stbsim, the simulated STB, one whole session per
// mode, a serial-number list with bad lines, and an STB killed mid-boot. The simulator waits until
// the PC side has spoken, so nothing it says is lost to the queue flush of the port's opening: the
// test speaks for the PC once dvkova-cli has its port open. When the simulator ends, its line goes
// away, and dvkova-cli ends with status 1 as it does for any lost port.

#ifdef DVKOVA_STBSIM_PATH

#include <algorithm>
#include <csignal>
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
    void Begin(const std::vector<std::string>& simArgs, const std::vector<std::string>& cliArgs) {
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
    }

    // Begin, then the simulator's whole script: it passes, its line goes
    // away at its end, and the capture holds every byte it sent.
    void Run(const std::vector<std::string>& simArgs, const std::vector<std::string>& cliArgs) {
        ASSERT_NO_FATAL_FAILURE(Begin(simArgs, cliArgs));
        ASSERT_TRUE(sim.WaitForExit(60000)) << sim.Transcript() << "\n" << cli.Transcript();
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.Transcript() << "\n" << cli.Transcript();
        EXPECT_NE(sim.Out().find("stbsim: done ok\n"), std::string::npos) << sim.Out();

        EXPECT_EQ(cli.WaitForExit(), 1) << cli.Transcript();
        EXPECT_NE(cli.Err().find("the device went away"), std::string::npos) << cli.Err();
        EXPECT_EQ(Hex(ReadBytes(home.Work() + "/dvkovadbg.bin")),
                  Hex(ReadBytes(home.Work() + "/sent.bin")));
    }

    size_t CountOut(const std::string& text) const { return Count(cli.Out(), text); }
    size_t CountErr(const std::string& text) const { return Count(cli.Err(), text); }

    static size_t Count(const std::string& in, const std::string& text) {
        size_t count = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) {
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

// Two dvkova-cli, each on its own line and in its own account, drawing from
// one list (one by a link to it) through the one ledger they are told to
// share, while their STBs come in turn: every record goes to exactly one STB.
TEST(CliWithStbSim, TwoStationsOnOneListHandOutEveryRecordOnce) {
    Session a;
    Session b;
    ASSERT_TRUE(a.Generate({"--make-list", "list.ser", "--records", "12"}));
    const std::string list = a.home.Work() + "/list.ser";
    const std::string ledger = a.home.Work() + "/shared.ledger";
    ASSERT_EQ(symlink(list.c_str(), (b.home.Work() + "/batch.ser").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(
        a.Begin({"--mode", "serial", "--count", "6"},
                {"--mode", "serial", "--file", "list.ser", "--ledger", ledger}));
    ASSERT_NO_FATAL_FAILURE(
        b.Begin({"--mode", "serial", "--count", "6"},
                {"--mode", "serial", "--file", "batch.ser", "--ledger", ledger}));
    std::vector<std::string> served;
    for (Session* s : {&a, &b}) {
        ASSERT_TRUE(s->sim.WaitForExit(60000)) << s->sim.Transcript() << s->cli.Transcript();
        EXPECT_NE(s->sim.Out().find("stbsim: done ok\n"), std::string::npos) << s->sim.Out();
        for (const std::string& line : s->sim.Lines()) {
            if (line.rfind("stbsim: serial 1", 0) == 0) {
                served.push_back(line);
            }
        }
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        expected.push_back("stbsim: serial " + std::to_string(1000000 + i) + ",7 crc ok");
    }
    std::sort(served.begin(), served.end());
    EXPECT_EQ(served, expected);
}

TEST(CliWithStbSim, EraseTellsTheStbToEraseItsKey) {
    Session s;
    s.Run({"--mode", "erase"}, {"--mode", "erase"});
    EXPECT_NE(s.sim.Out().find("stbsim: erase key ack\n"), std::string::npos) << s.sim.Out();
    EXPECT_NE(s.cli.Out().find("\r\n<<KOVA_ERASE_DATA>>"), std::string::npos) << s.cli.Out();
}

// A list whose last line has no line end serves that line too; a list with
// a line that is no record, or a number beyond 32 bits, is refused whole and
// by the line's number: its STB is not acknowledged, and the run ends with
// status 2 as for any list that has no record to give (no terminal to ask for
// another).
TEST(CliWithStbSim, ASerialListWithBadLinesServesWhatItHoldsAndNamesTheBadLine) {
    const char kGarbage[] = "1000001,7\n\xff\xfe\x00garbage,\n1000003,7\n";
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> served; // "first,second" in order
        std::string refused;             // why the next record was refused; empty: none was
    } cases[] = {
        {"no line end after the last record",
         "1000001,7\n  1000002, 7",
         {"1000001,7", "1000002,7"},
         ""},
        {"a number beyond 32 bits",
         "1000001,7\n99999999999,7\n1000003,7\n",
         {},
         "line 2: number out of range (99999999999)"},
        {"bytes that are no record",
         std::string(kGarbage, sizeof kGarbage - 1),
         {},
         "line 2: byte 0xFF where a number belongs"},
        {"a semicolon", "1000001,7\n1000002;7\n", {}, "line 2: ';' where a comma belongs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        WriteText(s.home.Work() + "/list.ser", c.list);
        const size_t stbs = c.served.size() + (c.refused.empty() ? 0 : 1);
        ASSERT_NO_FATAL_FAILURE(
            s.Begin({"--mode", "serial", "--count", std::to_string(stbs), "--retry", "60"},
                    {"--mode", "serial", "--file", "list.ser"}));
        if (c.refused.empty()) {
            EXPECT_EQ(s.sim.WaitForExit(30000), 0) << s.sim.Transcript();
            EXPECT_EQ(s.cli.WaitForExit(30000), 1) << s.cli.Transcript(); // the line went
        } else {
            EXPECT_EQ(s.cli.WaitForExit(30000), 2) << s.cli.Transcript();
            EXPECT_NE(s.cli.Err().find("'list.ser': " + c.refused), std::string::npos)
                << s.cli.Err();
            EXPECT_NE(s.cli.Out().find("\r\n<<SERIAL LIST ERROR>> list.ser " + c.refused),
                      std::string::npos)
                << s.cli.Out();
            s.sim.Signal(SIGTERM); // the last STB still waits for its acknowledgement
            EXPECT_TRUE(s.sim.WaitForExit(30000));
            EXPECT_EQ(s.sim.Out().find("serial start ack"), std::string::npos) << s.sim.Out();
        }
        for (const std::string& record : c.served) {
            EXPECT_NE(s.sim.Out().find("stbsim: serial " + record + " crc ok\n"), std::string::npos)
                << s.sim.Out();
        }
        EXPECT_EQ(s.CountOut("\r\n<<KOVA_SER_START>>"), c.served.size()) << s.cli.Out();
        EXPECT_EQ(s.CountOut("\r\n<<KOVA_SER_DATA>>"), c.served.size()) << s.cli.Out();
        // Everything the STBs sent while the program ran, in order: all of
        // it, or up to the start frame of the STB whose record was refused.
        const Bytes fromStb = ReadBytes(s.home.Work() + "/sent.bin");
        const Bytes captured = ReadBytes(s.home.Work() + "/dvkovadbg.bin");
        ASSERT_LE(captured.size(), fromStb.size());
        EXPECT_TRUE(std::equal(captured.begin(), captured.end(), fromStb.begin()));
        EXPECT_EQ(std::count(captured.begin(), captured.end(), uint8_t{0x01}),
                  static_cast<long>(stbs))
            << "one start frame per STB (console text holds no 0x01)";
        if (c.refused.empty()) {
            EXPECT_EQ(captured.size(), fromStb.size());
        }
    }
}

// The STB dies in the middle of a boot: it freezes, and once the program has
// read what was on its way, it is killed and its end of the line simply
// closes. (Bytes still in the kernel when a pty's far end closes are dropped
// there; the freeze keeps that out of the test.) dvkova-cli says the device
// went away and ends with status 1, and the capture holds every byte.
TEST(CliWithStbSim, AnStbKilledMidBootEndsTheRunWithStatusOneAndLosesNoByte) {
    Session s;
    ASSERT_TRUE(s.Generate({"--make-image", "boot.sdl", "--blocks", "40", "--short-fields"}));
    // Frames in two pieces 30 ms apart: the boot lasts seconds.
    ASSERT_NO_FATAL_FAILURE(
        s.Begin({"--expect", "boot.sdl", "--verbose", "--split", "--reply-timeout", "60"},
                {"--file", "boot.sdl"}));
    ASSERT_TRUE(s.sim.WaitForOut("stbsim: request 10 ", 60000)) << s.sim.Transcript();
    s.sim.Signal(SIGSTOP);
    const Bytes sent = ReadBytes(s.home.Work() + "/sent.bin");
    const std::string capture = s.home.Work() + "/dvkovadbg.bin";
    EXPECT_TRUE(s.cli.WaitUntil([&] { return ReadBytes(capture).size() >= sent.size(); }));
    s.sim.Signal(SIGKILL);
    ASSERT_TRUE(s.sim.WaitForExit(30000));

    EXPECT_EQ(s.cli.WaitForExit(30000), 1) << s.cli.Transcript();
    EXPECT_NE(s.cli.Err().find("the device went away"), std::string::npos) << s.cli.Err();
    EXPECT_NE(s.cli.Out().find("\r\n<<PORT LOST>>"), std::string::npos) << s.cli.Out();
    EXPECT_GE(s.CountOut("\r\n<<DATA_REQUEST>>"), 9u) << s.cli.Out();
    // The simulator records a write once the line has taken it; the freeze
    // may fall between the two, so the capture may hold a piece more.
    const Bytes captured = ReadBytes(capture);
    ASSERT_GE(captured.size(), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), captured.begin()));
    EXPECT_LT(captured.size() - sent.size(), 32u);
}

// --reconnect: after the first boot the simulator hangs its line up and comes
// back on a new pseudo-terminal linked as COM1, as an adapter pulled and
// plugged in again. dvkova-cli waits for it, opens it by itself with the same
// settings, serves the second boot whole and keeps one capture of both. When
// the simulator ends, it waits again, until a stop signal ends the run at once.
TEST(CliWithStbSim, ReconnectServesTheBootThatComesOnTheReturnedDevice) {
    Session s;
    ASSERT_TRUE(s.Generate({"--make-image", "boot.sdl", "--blocks", "6", "--short-fields"}));
    ASSERT_NO_FATAL_FAILURE(
        s.Begin({"--count", "2", "--replug", "1", "--expect", "boot.sdl", "--verbose"},
                {"--file", "boot.sdl", "--reconnect"}));
    ASSERT_TRUE(s.sim.WaitForExit(60000)) << s.sim.Transcript() << "\n" << s.cli.Transcript();
    EXPECT_EQ(s.sim.WaitForExit(), 0) << s.sim.Transcript() << "\n" << s.cli.Transcript();
    EXPECT_EQ(s.sim.CountLinesStarting("stbsim: image intact"), 2) << s.sim.Out();
    const std::string kReplug = "stbsim: replug pty ";
    std::string second; // the new line's device
    for (const std::string& line : s.sim.Lines()) {
        if (line.rfind(kReplug, 0) == 0) {
            second = line.substr(kReplug.size());
        }
    }
    ASSERT_FALSE(second.empty()) << s.sim.Out();

    // Standard output has its own writer: its trace lines may come a moment
    // after the same news on standard error.
    ASSERT_TRUE(s.cli.WaitUntil([&] {
        return s.CountErr("waiting for the device to come back\n") == 2 &&
               s.CountOut("\r\n<<PORT WAITING>> COM1 (") == 2;
    })) << s.cli.Transcript();
    EXPECT_TRUE(s.cli.Running()) << s.cli.Transcript();
    EXPECT_EQ(s.CountErr("): the device went away (hang-up)\n"), 2u) << s.cli.Err();
    EXPECT_NE(s.cli.Err().find("dvkova-cli: COM1 (" + second +
                               "): the device is back; the port is open again\n"),
              std::string::npos)
        << s.cli.Err();
    EXPECT_EQ(s.CountOut("\r\n<<STB_START>>"), 2u) << s.cli.Out();
    EXPECT_EQ(s.CountOut("\r\n<<PORT LOST>>"), 2u) << s.cli.Out();
    EXPECT_EQ(s.CountOut("\r\n<<PORT WAITING>> COM1 ("), 2u) << s.cli.Out();
    EXPECT_EQ(s.CountOut("\r\n<<PORT BACK>> COM1 (" + second + ")"), 1u) << s.cli.Out();
    EXPECT_EQ(Hex(ReadBytes(s.home.Work() + "/dvkovadbg.bin")),
              Hex(ReadBytes(s.home.Work() + "/sent.bin")));

    s.cli.Signal(SIGINT);
    EXPECT_EQ(s.cli.WaitForExit(10000), 0) << s.cli.Transcript();
}

#endif // DVKOVA_STBSIM_PATH
