// When the STB needs a file that cannot be used: without a terminal the
// program says which file and why and ends with status 2; at a terminal it
// asks for a path (an empty answer skips that start frame), and a stop never
// waits for the answer.

#include <csignal>
#include <gtest/gtest.h>

#include "CliHarness.h"

namespace {

// Covers what dvkova-cli does when a start frame arrives and the file it needs cannot be used. The
// first test gives the program no terminal and expects exit status 2, a reason on standard error
// and silence on the line. The CliPromptTest fixture gives it a keyboard pseudo-terminal, sends
// the start frame and waits for the question, so its tests begin with the prompt open. They then
// answer, signal or end the input, and check both the line to the STB and the exit status.
const Bytes kStart{0x02, 0x01, 0x03};

} // namespace

TEST(CliFile, WithoutATerminalAMissingFileEndsWithStatusTwoNamingIt) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"a loader image that is not there",
         {"--file", "missing.sdl"},
         "dvkova-cli: cannot use loader image 'missing.sdl': No such file or directory\n"},
        {"no loader image named", {}, "dvkova-cli: no loader image chosen; name one with --file\n"},
        {"a serial-number list that is not there",
         {"--mode", "serial", "--file", "gone.ser"},
         "dvkova-cli: cannot use serial-number list 'gone.ser': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PtyPair stb;
        ASSERT_TRUE(stb.Ok());
        std::vector<std::string> args = c.args;
        // The slave path exists only once this case's pseudo-terminal is open, so the port is
        // appended here and not written in the table.
        args.insert(args.end(), {"--port", stb.SlavePath()});
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCli(cli, home, args, &why)) << why;

        stb.Write(kStart);
        EXPECT_EQ(cli.WaitForExit(), 2) << cli.Transcript();
        // A search, not a comparison for equality, because standard error may hold other messages
        // besides this one.
        EXPECT_NE(cli.Err().find(c.said), std::string::npos) << cli.Err();
        // Read after the exit, so no late reply can slip past the check.
        EXPECT_TRUE(stb.ReadAvailable().empty()) << "no acknowledgement without a file";
        // The start frame is captured even though it was never answered.
        EXPECT_EQ(ReadBytes(home.Work() + "/dvkovadbg.bin"), kStart);
    }
}

// The program's standard input is a second pseudo-terminal: the technician's.
class CliPromptTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so each body can rely on a running
    // program with one question already open.
    void SetUp() override {
        ASSERT_TRUE(stb.Ok());
        ASSERT_TRUE(keyboard.Ok());
        std::string why;
        ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath(), "--file", "later.sdl"}, &why,
                             keyboard.Slave()))
            << why;
        stb.Write(kStart);
        ASSERT_TRUE(cli.WaitForErr(kQuestion)) << cli.Transcript();
    }

    // Err() keeps what was printed earlier, so this counts the questions of the whole run: 1 after
    // SetUp, 2 once a second start frame has been asked about.
    size_t Questions() const {
        size_t count = 0;
        for (size_t at = cli.Err().find(kQuestion); at != std::string::npos;
             at = cli.Err().find(kQuestion, at + 1)) {
            ++count;
        }
        return count;
    }

    static constexpr const char* kQuestion =
        "Loader image needed (later.sdl: No such file or directory). Path, or Enter to skip this "
        "start: ";
    TempHome home;
    PtyPair stb;
    PtyPair keyboard{{.raw = false}}; // a terminal's line: Ctrl-D ends the input
    ChildProcess cli;
};

TEST_F(CliPromptTest, AnEmptyLineSkipsThisStartAndTheNextStartAsksAgain) {
    keyboard.Write("\n");
    // The cancel message is the sign that the empty answer was handled; counting questions or
    // reading the line before it would prove nothing.
    ASSERT_TRUE(cli.WaitForOut("later.sdl: No such file or directory: cancelled; this start frame "
                               "is not answered"))
        << cli.Transcript();
    EXPECT_EQ(Questions(), 1u) << "not asked again for the same start frame";
    EXPECT_TRUE(stb.ReadAvailable().empty());

    stb.Write(kStart); // the STB tries again
    ASSERT_TRUE(cli.WaitUntil([&] { return Questions() == 2; })) << cli.Transcript();
    const Bytes image = MakeLoaderImage({64});
    // The file must exist before its name is typed, since the answer is tried at once.
    home.WriteWorkFile("found.sdl", image);
    // The blanks around the name must be dropped for the file to be found.
    keyboard.Write("  found.sdl \n");
    EXPECT_EQ(Hex(stb.Read(4)), "02 01 0A 03 ");
    // A data request: 08 00 is the length, low byte first, and the four zero bytes are the offset,
    // so the reply is the first 8 bytes of the image.
    stb.Write(Bytes{0x02, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03});
    EXPECT_EQ(Hex(stb.Read(8)), Hex(Bytes(image.begin(), image.begin() + 8)));

    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
}

TEST_F(CliPromptTest, AFileThatIsNoLoaderImageIsRefusedAndAskedAgain) {
    home.WriteWorkFile("numbers.ser", Bytes{'1', ',', '2', '\n'});
    keyboard.Write("numbers.ser\n");
    // The file exists, so it is the content that is refused: its first character '1' is byte 31 in
    // hex. This question names the typed file instead of later.sdl, so kQuestion does not match it
    // and Questions() would not count it.
    ASSERT_TRUE(cli.WaitUntil([&] {
        return cli.Err().find("Loader image needed (numbers.ser: not a loader image (first byte "
                              "31)). Path") != std::string::npos;
    })) << cli.Transcript();
    EXPECT_TRUE(stb.ReadAvailable().empty());
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
}

TEST_F(CliPromptTest, ASignalEndsTheWaitForAnAnswer) {
    cli.Signal(SIGTERM);
    // Status 0 although the question is still open; giving up through the end of input yields 2
    // instead.
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_TRUE(stb.ReadAvailable().empty());
}

TEST_F(CliPromptTest, TheEndOfInputGivesUpWithStatusTwo) {
    keyboard.Write("\x04"); // Ctrl-D at the start of a line
    EXPECT_EQ(cli.WaitForExit(), 2) << cli.Transcript();
    EXPECT_NE(cli.Err().find("dvkova-cli: cannot use loader image 'later.sdl': No such file or "
                             "directory; no other file given"),
              std::string::npos)
        << cli.Err();
}
