// The engine's handlers as the receive loop drives them (bytes arrive, a pass
// runs over everything held, the bytes before the returned position go),
// with its clock replaced: the quiet-time rule is tested by moving the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "engine_fakes.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

const Bytes kImage = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2, 0x33, 0x00, 0x04, 0xC1,
                      0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};
const Bytes kStart = {0x02, 0x01, 0x03};
const Bytes kTime = {0x02, 0x03, 0x03};

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes DataRequest(uint16_t length, uint32_t offset) {
    return DataRequestFrame(offset, length);
}

class EngineFaults : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetPort(&port);
        link.SetView(&sink);
        link.SetFileBar(&prompt);
        link.SetImagePath(dir.WriteFile("boot.sdl", kImage));
        link.SetClock([this] { return now; });
    }

    // Bytes arrive now, and a pass runs over all that is held.
    void Arrive(const Bytes& bytes) {
        held.insert(held.end(), bytes.begin(), bytes.end());
        link.NoteBytesArrived();
        Pass();
    }
    // The clock moves on with nothing arriving; the loop's pass when a held
    // frame is due to be judged.
    void Wait(std::chrono::milliseconds quiet) {
        now += quiet;
        if (!held.empty()) {
            Pass();
        }
    }
    void Pass() {
        const auto length = static_cast<uint32_t>(held.size());
        const uint32_t pos = link.Mode() == kLinkModeSerial
                                 ? link.HandleSerialFrames(held.data(), length)
                                 : link.HandleDownloadFrames(held.data(), length);
        ASSERT_LE(pos, length);
        held.erase(held.begin(), held.begin() + pos);
    }
    void Boot() {
        Arrive(kStart);
        Arrive(kTime);
        port.Clear();
        sink.Clear();
    }

    TempDir dir;
    FakePort port;
    RecordingSink sink;
    CStbLink link;
    ScriptedPrompt prompt;
    CStbLink::Clock::time_point now{std::chrono::hours(1)};
    Bytes held;
};

// A boot log that keeps coming after an STX and a byte that is no command:
// the ninth byte decides that the STX was noise, and every line shows as it
// comes, with no quiet line ever needed.
TEST_F(EngineFaults, AStrayStxDoesNotHideTheConsoleThatFollows) {
    Boot();
    Arrive({0x02, 'x'});
    EXPECT_EQ(sink.Text(), "") << "two bytes cannot decide yet";
    std::string shown = "x";
    for (int line = 0; line < 100; ++line) {
        const std::string text = "line " + std::to_string(line) + "\r\n";
        Arrive(Text(text));
        shown += text;
        ASSERT_EQ(sink.Text(), shown) << "line " << line << " is shown when it arrives";
        Wait(20ms);
    }
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(port.Log(), "") << "noise is neither answered nor purged";
}

TEST_F(EngineFaults, AStrayStxDoesNotSwallowTheFrameBehindIt) {
    Arrive({'o', 'k', 0x02, 'x'});
    Arrive(kStart);
    EXPECT_EQ(port.Log(), "P|02010A03|") << "the start frame is answered at once";
    EXPECT_EQ(
        sink.Text(),
        "okx\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 25 bytes, 14 segments, sha256 774ec31292f5");
    EXPECT_TRUE(held.empty());
    // The same inside a data request's reach: the time request is whole first.
    port.Clear();
    Arrive({0x02, 'y', 'z'});
    Arrive(kTime);
    EXPECT_EQ(port.Log().size(), 16u + 1u) << port.Log();
    EXPECT_EQ(link.DownloadState(), CStbLink::kAnsweredTime);
}

// In serial mode an unfinished frame is judged on a quiet line too: the lone
// STX at the end of the text is given up, and the start frame that comes a
// second later is answered.
TEST_F(EngineFaults, SerialModeGivesUpALoneStxOnAQuietLine) {
    link.SetMode(kLinkModeSerial);
    link.SetListPath(dir.WriteFile("numbers.ser", "1000001,7\r\n"));
    Bytes text = Text("boot done\r\n");
    text.push_back(0x02);
    Arrive(text);
    EXPECT_EQ(held.size(), 1u);
    Wait(1s);
    EXPECT_TRUE(held.empty());
    Arrive(kStart);
    EXPECT_EQ(port.Log(), "P|02013303|");
    EXPECT_NE(sink.Text().find("<<DAMAGED FRAME>> 02: the line went quiet"), std::string::npos)
        << sink.Text();
    EXPECT_NE(sink.Text().find("<<KOVA_SER_START>>"), std::string::npos) << sink.Text();
}

TEST_F(EngineFaults, AnUnfinishedFrameIsJudgedOnlyAfterTheQuietTime) {
    Boot();
    Arrive({0x02, 0x02, 0x04, 0x00});
    Wait(200ms);
    Arrive({0x0C, 0x00}); // more of it: the quiet time starts again
    Wait(249ms);
    EXPECT_EQ(held.size(), 6u);
    EXPECT_EQ(port.Log(), "");
    EXPECT_EQ(link.FailCount(), 4u) << "four passes stopped at it";
    Wait(1ms);
    // Damaged: the recovery sends the segment the STB is due (offset 0), and
    // the bytes behind its STX are scanned again: 02 04 00 0C 00 is an STX
    // before a byte that is no command, noise on a quiet line.
    EXPECT_EQ(port.Log(), "P|11|");
    const std::string text = std::string("\x04\x00\x0C\x00", 4);
    EXPECT_EQ(sink.Text(), "\r\n<<Error Handle>>\r\n<<SELF DATA OFF>> off = 0;len=1" + text);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(link.FailCount(), 0u);
}

TEST_F(EngineFaults, AFailedWriteIsSaidInsteadOfTheAnswer) {
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t take;
        WriteResult::Fault fault;
        std::string said;
        const char* notSaid;
    };
    const Case cases[] = {
        {"data request", DataRequest(4, 12), 2, WriteResult::Fault::TimedOut,
         "\r\n<<WRITE FAILED>> 2 of 4 bytes: timed out (DATA_REQUEST off = 12;len=4)",
         "<<DATA_REQUEST>>"},
        {"time request", kTime, 0, WriteResult::Fault::DeviceGone,
         "\r\n<<WRITE FAILED>> 0 of 8 bytes: the device went away (TIME_REQUEST)",
         "<<TIME_REQUEST>>"},
        {"start frame", kStart, 0, WriteResult::Fault::HeldByCts,
         "\r\n<<WRITE FAILED>> 0 of 4 bytes: timed out with CTS low (hardware flow control: "
         "is the STB ready, and does the cable carry RTS/CTS?) (start acknowledgement)",
         "<<STB_START>>"},
    };
    Boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.RefuseWrites(c.take, c.fault);
        sink.Clear();
        Arrive(c.frame);
        EXPECT_EQ(sink.Text(), c.said);
        EXPECT_EQ(sink.Text().find(c.notSaid), std::string::npos);
    }
}

// The purge before an acknowledgement reads what the driver holds into the
// capture file first: those bytes reached the line. They are not parsed.
TEST_F(EngineFaults, APurgeKeepsTheBytesWaitingInTheCaptureFile) {
    const std::string capture = dir.Path() + "/dvkovadbg.bin";
    ASSERT_TRUE(link.OpenCapture(capture.c_str()));
    const std::string waiting = std::string("late text \x02\x03\x03", 13);
    port.Feed(waiting);
    Arrive(kStart);
    EXPECT_EQ(port.Log(), "P|02010A03|") << "the time request in the driver is not answered";
    EXPECT_EQ(sink.Text(),
              "\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 25 bytes, 14 segments, sha256 774ec31292f5")
        << "nor its text shown";
    std::ifstream in(capture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), waiting);
}

} // namespace
