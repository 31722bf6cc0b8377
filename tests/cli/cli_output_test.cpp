// dvkova-cli's standard output as the person at the other end has it: a
// reader that stops never holds the line up nor a stop signal, and a
// terminal is never steered by the STB's control bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliHarness.h"
#include "support/Deadline.h"
#include "support/WaitFor.h"

namespace {

// dvkova-cli with its standard output sent to outPath (a FIFO or a
// terminal) instead of the harness's pipe, through a shell that execs it.
bool StartCliTo(ChildProcess& cli, const TempHome& home, const std::string& outPath,
                std::vector<std::string> args, std::string* why) {
    args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >\"$DVKOVA_TEST_OUT\"", DVKOVA_CLI_PATH});
    ChildOptions options = home.Child("/bin/sh", args);
    options.env.emplace_back("DVKOVA_TEST_OUT", outPath);
    if (!cli.Start(options) ||
        !cli.WaitUntil([&] { return cli.Err().find(" open at ") != std::string::npos; })) {
        *why = "dvkova-cli did not open its port\n" + cli.Transcript();
        return false;
    }
    return true;
}

// A FIFO that the test reads only when it chooses to: a reader that stops.
class Fifo {
public:
    explicit Fifo(const std::string& path) : m_path(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_fd, 0) << std::strerror(errno);
    }
    ~Fifo() { close(m_fd); }
    const std::string& Path() const { return m_path; }
    // Reads until text has arrived (true) or the wait runs out.
    bool ReadUntil(const std::string& text) {
        const Deadline deadline(kGenerousWait);
        while (m_read.find(text) == std::string::npos) {
            pollfd in{m_fd, POLLIN, 0};
            if (poll(&in, 1, deadline.MsLeft()) <= 0) {
                return false;
            }
            char buffer[65536];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_read.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                return false;
            }
        }
        return true;
    }
    const std::string& Read() const { return m_read; }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_read;
};

// Console text of about size bytes in numbered lines, the last "end of text".
Bytes ConsoleText(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "console line " + std::to_string(line) + " of the STB's long boot log\r\n";
    }
    return ToBytes(text + "end of text\r\n");
}

uint64_t MissedCount(const std::string& out) {
    const std::string mark = "<<SCREEN MISSED ";
    const size_t at = out.find(mark);
    return at == std::string::npos ? 0 : std::stoull(out.substr(at + mark.size()));
}

TEST(CliOutput, AReaderThatStopsHoldsUpNeitherTheLineNorTheCapture) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    home.WriteWorkFile("boot.sdl", MakeLoaderImage({300}));
    Fifo out(home.Root() + "/out.fifo");
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(
        StartCliTo(cli, home, out.Path(), {"--port", stb.SlavePath(), "--file", "boot.sdl"}, &why))
        << why;

    // Far more text than the pipe and the output queue hold, then a start
    // frame: it is acknowledged while nobody reads standard output.
    Bytes sent = ConsoleText(1536 * 1024);
    const Bytes start{0x02, 0x01, 0x03};
    sent.insert(sent.end(), start.begin(), start.end());
    ASSERT_TRUE(stb.Write(sent)) << "the line was not read";
    EXPECT_EQ(Hex(stb.Read(4)), "02 01 0A 03 ");

    // Reading again: the oldest text was dropped, one line says how much,
    // and the newest text and the trace line follow it.
    ASSERT_TRUE(out.ReadUntil("<<STB_START>>")) << out.Read().size() << " bytes read";
    const std::string& shown = out.Read();
    const uint64_t missed = MissedCount(shown);
    EXPECT_GT(missed, 0u);
    EXPECT_LT(missed, sent.size());
    EXPECT_LT(shown.find("<<SCREEN MISSED"), shown.find("end of text\r\n"));
    EXPECT_EQ(shown.find("console line 0 "), 0u) << "what the pipe held came first";

    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg.bin"), sent) << "the capture has every byte";
}

TEST(CliOutput, EachStopSignalEndsTheRunWhileStandardOutputIsBlocked) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempHome home;
        PtyPair stb;
        ASSERT_TRUE(stb.Ok());
        Fifo out(home.Root() + "/out.fifo"); // never read
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCliTo(cli, home, out.Path(), {"--port", stb.SlavePath()}, &why)) << why;
        const Bytes sent = ConsoleText(256 * 1024);
        ASSERT_TRUE(stb.Write(sent));
        const std::string capture = home.Work() + "/dvkovadbg.bin";
        ASSERT_TRUE(WaitFor([&] { return ReadBytes(capture).size() == sent.size(); }));

        cli.Signal(signal);
        EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
        EXPECT_EQ(ReadBytes(capture), sent);
    }
}

TEST(CliOutput, ATerminalIsShownTheStbsControlBytesEscapedUnlessRawIsAsked) {
    const std::string hostile = "\x1b]0;owned\x07|\x1b[6n|\x9b"
                                "2J|\xc2\x9b|caf\xc3\xa9\tok\r\n";
    const struct {
        const char* name;
        bool terminal;
        std::vector<std::string> extra;
        std::string shown;
    } cases[] = {
        {"a terminal", true, {}, "^[]0;owned\x07|^[[6n|\\x9b2J|\\u009b|caf\xc3\xa9\tok\r\n"},
        {"a terminal with --raw", true, {"--raw"}, hostile},
        {"a pipe", false, {}, hostile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PtyPair stb;
        PtyPair screen;
        ASSERT_TRUE(stb.Ok() && screen.Ok());
        std::vector<std::string> args{"--port", stb.SlavePath()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ChildProcess cli;
        std::string why;
        if (c.terminal) {
            ASSERT_TRUE(StartCliTo(cli, home, screen.SlavePath(), args, &why)) << why;
        } else {
            ASSERT_TRUE(StartCli(cli, home, args, &why)) << why;
        }
        ASSERT_TRUE(stb.Write(hostile));
        std::string out;
        if (c.terminal) {
            const Bytes got = screen.Read(c.shown.size());
            out.assign(got.begin(), got.end());
        } else {
            ASSERT_TRUE(cli.WaitForOut("ok\r\n")) << cli.Transcript();
            out = cli.Out();
        }
        EXPECT_EQ(out, c.shown);
        cli.Signal(SIGTERM);
        EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    }
}

// The terminal as a person has it, standard output and error on one screen:
// reads from the master into seen until text has come after from (or the
// wait ran out), and returns where it begins.
size_t ScreenUntil(PtyPair& screen, std::string* seen, const std::string& text, size_t from = 0) {
    const Deadline deadline(kGenerousWait);
    while (seen->find(text, from) == std::string::npos && !deadline.Passed()) {
        const Bytes got = screen.Read(1, std::chrono::milliseconds(deadline.MsLeft()));
        seen->append(got.begin(), got.end());
    }
    return seen->find(text, from);
}

// On a terminal that standard output shares with standard error, the STB's
// unfinished line is ended before dvkova-cli says something, so the message
// starts a line of its own.
TEST(CliOutput, AMessageOnASharedTerminalStartsOnAFreshLine) {
    TempHome home;
    PtyPair stb(PtyPair::Options{.raw = true, .holdSlave = false});
    PtyPair screen;
    ASSERT_TRUE(stb.Ok() && screen.Ok());
    ChildOptions options =
        home.Child("/bin/sh", {"-c", "exec \"$0\" \"$@\" >\"$DVKOVA_TEST_OUT\" 2>&1",
                               DVKOVA_CLI_PATH, "--port", stb.SlavePath(), "--reconnect"});
    options.env.emplace_back("DVKOVA_TEST_OUT", screen.SlavePath());
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(options));
    std::string seen;
    const size_t ready = ScreenUntil(screen, &seen, " open at ");
    ASSERT_NE(ready, std::string::npos) << seen;
    ASSERT_NE(ScreenUntil(screen, &seen, "\n", ready), std::string::npos) << seen;

    ASSERT_TRUE(stb.Write("Hit any key to stop autoboot:  3"));
    const size_t text = ScreenUntil(screen, &seen, "autoboot:  3");
    ASSERT_NE(text, std::string::npos) << seen;
    stb.CloseMaster(); // the box goes away mid-line; dvkova-cli says so and waits
    const size_t said = ScreenUntil(screen, &seen, "dvkova-cli: ", text);
    ASSERT_NE(said, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(text, said - text), "autoboot:  3\n") << seen;
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << seen;
}

} // namespace
