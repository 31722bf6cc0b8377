// The decoded protocol log: a boot with console text, a damaged frame, its
// recovery and a refused write, line by line; the file reaching the disk
// after each pass of the running loop, and switched while it runs.

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <thread>

#include "engine_fixture.h"
#include "link/records/LogLines.h"
#include "link/records/ProtocolLog.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono;

// Drives the log through the engine fixture, by direct listener calls and through its two
// formatting helpers, then compares the text with exact expected lines. In the fixture, bytes go
// through the engine, which calls the log as a listener; the end of the pass is then signalled,
// and the file is read back. A clock the test moves by hand supplies the stamps, so they can be
// compared to the microsecond. One test runs the real loop on a worker thread instead, and there
// the test waits for text to appear in the file.
std::string Text(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A string literal becomes a string_view that ends at its first NUL, so a part written as a
// literal cannot carry a 0x00 byte; frames with zero bytes are given as byte lists instead.
Bytes Join(std::initializer_list<std::string_view> parts) {
    Bytes bytes;
    for (std::string_view part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// The log asks the lambda for the time, so moving wall changes the stamps that follow. Wall is a
// plain member without a lock: a test with the loop running must leave it alone.
class ProtocolLogTest : public EngineTest {
protected:
    ProtocolLogTest() : log(&sink, {[this] { return wall; }, {}}) {}

    void SetUp() override {
        // tm counts years from 1900 and months from 0, so 126 and 11 give December 2026. With the
        // added microseconds the clock starts at 15:31:18.123456, and the first pass is stamped
        // .124956.
        std::tm tm{};
        tm.tm_year = 126;
        tm.tm_mon = 11;
        tm.tm_mday = 15;
        tm.tm_hour = 15;
        tm.tm_min = 31;
        tm.tm_sec = 18;
        wall = system_clock::from_time_t(timegm(&tm)) + 123456us;
        UseImage();
        link.AddEventListener(&log);
    }
    // One pass as the loop runs it, 1.5 ms after the last.
    void Pass(const Bytes& bytes) {
        // The clock moves before the bytes go in, so all lines of one pass share one stamp. The
        // bytes must be consumed whole: a failed assertion leaves this helper before OnPassDone,
        // though the calling test goes on.
        wall += 1500us;
        ASSERT_EQ(EngineTest::Pass(bytes), bytes.size());
        log.OnPassDone();
    }
    // The log as read, the time reply's bytes (today's date) made fixed and
    // the image's identity (a test of its own) left out.
    std::string Logged() const {
        // The pattern covers the whole eight-byte reply: 02 03, five bytes that vary, and 03.
        const std::string text = std::regex_replace(
            Text(path), std::regex("-> time 02 03( [0-9A-F]{2}){5} 03"), "-> time (now)");
        // The pattern needs " -- image ", so an answer such as "-> 3 image bytes" stays in the
        // text.
        return std::regex_replace(text, std::regex("[^\n]* -- image [^\n]*\n"), "");
    }

    // Pins the zone to UTC, so that the stamps agree with the time timegm builds, whatever zone
    // the machine is set to.
    ScopedEnv utc{"TZ", "UTC0"};
    std::string path = dir.File("boot.log");
    system_clock::time_point wall;
    CProtocolLog log;
};

TEST_F(ProtocolLogTest, ABootWithADamagedFrameReadsLineByLine) {
    // The file exists beforehand to show that opening a log appends to it.
    dir.WriteFile("boot.log", "an earlier session\n");
    ASSERT_EQ(log.SetFile(path), "");
    Pass(Join({"U-Boot 2011.12\r\n\x01ok \"A\\B\"\xff", "\x02\x01\x03"}));
    Pass({0x02, 0x03, 0x03});
    Pass({0x02, 0x07, 0x03, 'x'}); // damaged: the recovery sends the segment at 0
    // Length comes first, then offset, both low byte first: 03 00 is 3 and 02 00 00 00 is 2,
    // logged as "off=2 len=3".
    Pass({0x02, 0x02, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03});
    // Set only now, so that the earlier answers go out whole and just the last one is cut to 1 of
    // 4 bytes.
    port.RefuseWrites(1, WriteResult::Fault::TimedOut);
    Pass({0x02, 0x02, 0x04, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x03});
    log.OnPortEvent(PortEventKind::Lost, "the device went away");
    EXPECT_EQ(Logged(), "an earlier session\n"
                        "2026-12-15 15:31:18.123456 -- protocol log opened\n"
                        "2026-12-15 15:31:18.124956 <- \"U-Boot 2011.12\\r\\n\"\n"
                        "2026-12-15 15:31:18.124956 <- \"\\x01ok \\\"A\\\\B\\\"\\xFF\"\n"
                        "2026-12-15 15:31:18.124956 <- STB start\n"
                        "2026-12-15 15:31:18.124956 -- purge (0 bytes drained to the capture)\n"
                        "2026-12-15 15:31:18.124956 -> ack 02 01 0A 03\n"
                        "2026-12-15 15:31:18.126456 <- time request\n"
                        "2026-12-15 15:31:18.126456 -> time (now)\n"
                        "2026-12-15 15:31:18.127956 <- damaged frame 02 07 03: no command of "
                        "this mode\n"
                        "2026-12-15 15:31:18.127956 -- recovery\n"
                        "2026-12-15 15:31:18.127956 -- purge (0 bytes drained to the capture)\n"
                        "2026-12-15 15:31:18.127956 -> 1 image byte, the next segment unasked\n"
                        "2026-12-15 15:31:18.127956 <- \"x\"\n"
                        "2026-12-15 15:31:18.129456 <- data request off=2 len=3\n"
                        "2026-12-15 15:31:18.129456 -> 3 image bytes\n"
                        "2026-12-15 15:31:18.130956 <- data request off=12 len=4\n"
                        "2026-12-15 15:31:18.130956 -> 4 image bytes: only 1 of 4 bytes went "
                        "out (timed out)\n"
                        "2026-12-15 15:31:18.130956 -- port lost: the device went away\n")
        << sink.Text();
}

TEST_F(ProtocolLogTest, NothingIsWrittenWithoutAFileAndAnUnusableFileKeepsTheOldOne) {
    // This pass runs before any file is set: its lines are dropped, not kept for later, but it
    // still moves the clock, so the opening line reads .124956.
    Pass({0x02, 0x01, 0x03});
    ASSERT_EQ(log.SetFile(path), "");
    EXPECT_EQ(log.SetFile(dir.Path()), "a directory, not a regular file");
    // The second argument pairs a label with a path already in use; the refusal names that label.
    EXPECT_EQ(log.SetFile(path + ".other", {{"the loader image", path + ".other"}}),
              "it is the loader image (" + path + ".other)");
    EXPECT_EQ(log.File(), path);
    Pass({0x02, 0x03, 0x03});
    EXPECT_EQ(Logged(), "2026-12-15 15:31:18.124956 -- protocol log opened\n"
                        "2026-12-15 15:31:18.126456 <- time request\n"
                        "2026-12-15 15:31:18.126456 -> time (now)\n");
}

// With the loop running: each pass reaches the file without a flush by
// hand, and a switch of file (from another thread) loses no line and puts
// none in both.
TEST_F(ProtocolLogTest, EachPassReachesTheFileAndASwitchLosesNothing) {
    ASSERT_EQ(log.SetFile(path), "");
    std::thread worker([this] { link.RunReceiveLoop(); });
    // From here to the join, results are kept in bools and checked with EXPECT: an ASSERT would
    // return with the thread still joinable, and its destructor would end the program.
    port.Feed("first box\r\n");
    // The first line must be seen in the old file before the switch, or it could end up in the
    // second one.
    const bool first =
        WaitFor([&] { return Text(path).find("\"first box\\r\\n\"") != std::string::npos; });
    const std::string second = dir.File("second.log");
    EXPECT_EQ(log.SetFile(second), "");
    port.Feed("second box\r\n");
    const bool secondSeen =
        WaitFor([&] { return Text(second).find("\"second box\\r\\n\"") != std::string::npos; });
    link.RequestStop();
    worker.join();
    EXPECT_TRUE(first) << Text(path);
    EXPECT_TRUE(secondSeen) << Text(second);
    EXPECT_EQ(Text(path).find("second box"), std::string::npos);
    EXPECT_EQ(Text(second).find("first box"), std::string::npos);
}

// What the engine does besides answering: the image and record it took, the
// port's changes; a port event reaches the file without waiting for a pass.
TEST_F(ProtocolLogTest, TheImageTheRecordAndThePortReadAsTheyHappen) {
    ASSERT_EQ(log.SetFile(path), "");
    log.OnPortEvent(PortEventKind::Opened, "COM1");
    // The line shows the image's name without its directory, and the full hash.
    log.OnImage({"/srv/boot.sdl", "boot.sdl", 25, 14, std::string(64, 'c')}, false);
    log.OnImage({"/srv/new.sdl", "new.sdl", 30, 16, std::string(64, 'd')}, true);
    log.OnSerialRecord("1000017,7", 17, 500);
    log.OnPortEvent(PortEventKind::Closed, "");
    EXPECT_EQ(Text(path), "2026-12-15 15:31:18.123456 -- protocol log opened\n"
                          "2026-12-15 15:31:18.123456 -- port opened COM1\n"
                          "2026-12-15 15:31:18.123456 -- image boot.sdl, 25 bytes, 14 segments, "
                          "SHA-256 " +
                              std::string(64, 'c') +
                              "\n"
                              "2026-12-15 15:31:18.123456 -- image changed: new.sdl, 30 bytes, 16 "
                              "segments, SHA-256 " +
                              std::string(64, 'd') +
                              "\n"
                              "2026-12-15 15:31:18.123456 -- serial record 1000017,7 (17 of 500)\n"
                              "2026-12-15 15:31:18.123456 -- port closed\n");
}

TEST(LogLines, ConsoleTextIsQuotedOneLineEach) {
    // A line break ends a quoted line and stays inside it, so two bare breaks give two entries and
    // empty input gives none. The case with a NUL passes its length, 4, as the literal would
    // otherwise stop after the tab.
    const struct {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"ok", {"\"ok\""}},
        {"a\r\nb\r\n", {"\"a\\r\\n\"", "\"b\\r\\n\""}},
        {"\n\n", {"\"\\n\"", "\"\\n\""}},
        {std::string("\t\0\x7f\x80", 4), {"\"\\t\\x00\\x7F\\x80\""}},
        {"say \"hi\" \\o/", {"\"say \\\"hi\\\" \\\\o/\""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteConsoleText(c.in), c.out) << c.in;
    }
}

TEST(LogLines, FramesOfBothModesAreNamed) {
    const uint8_t start[] = {0x02, 0x01, 0x03};
    const uint8_t odd[] = {0x02, 0x09, 0x03};
    FrameEvent event{FrameEventKind::Frame, 0, 3, 0x01};
    EXPECT_EQ(DescribeFrame(kLinkModeDownload, event, start), "STB start");
    EXPECT_EQ(DescribeFrame(kLinkModeSerial, event, start), "STB start (serial-number mode)");
    // Only the command changes while the bytes stay those of a start frame: the name comes from
    // the event, and the bytes are shown just for a command without a name.
    event.command = 0x34;
    EXPECT_EQ(DescribeFrame(kLinkModeSerial, event, start), "serial data request");
    event.command = 0x44;
    EXPECT_EQ(DescribeFrame(kLinkModeSerial, event, start), "erase data request");
    event.command = 0x09;
    EXPECT_EQ(DescribeFrame(kLinkModeDownload, event, odd), "frame 02 09 03");
    std::vector<uint8_t> many(40, 0xAB);
    // With a limit of 2, the first two of the 40 bytes are shown, followed by the full count.
    EXPECT_EQ(LogHex(many.data(), 40, 2), "AB AB ... (40 bytes)");
}

} // namespace
