// The engine's handlers as the receive loop drives them (bytes arrive, a pass
// runs over everything held, the bytes before the returned position go),
// with its clock replaced: the quiet-time rule is tested by moving the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "engine_fixture.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes DataRequest(uint16_t length, uint32_t offset) {
    return DataRequestFrame(offset, length);
}

class EngineFaults : public EngineTest {
protected:
    void SetUp() override {
        UseImage();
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
    std::string shown = "\r\nx"; // after the last trace line, on a line of its own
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
    link.SetLedger(dir.File("issued.ledger"));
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
    // Damaged, all six bytes as one frame: the recovery sends the segment the
    // STB is due (offset 0), once, and none of the bytes is judged again.
    EXPECT_EQ(port.Log(), "P|11|");
    EXPECT_EQ(sink.Text(), "\r\n<<Error Handle>>\r\n<<SELF DATA OFF>> off = 0;len=1");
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
// capture file first: those bytes reached the line. They are not answered,
// but their text is shown, after the text that came before them.
TEST_F(EngineFaults, APurgeKeepsTheBytesWaitingInTheCaptureFile) {
    const std::string capture = dir.Path() + "/dvkovadbg.bin";
    ASSERT_TRUE(link.OpenCapture(capture.c_str()));
    const std::string waiting = std::string("late text \x02\x03\x03", 13);
    port.Feed(waiting);
    Arrive(kStart + Text("early "));
    EXPECT_EQ(port.Log(), "P|02010A03|") << "the time request in the driver is not answered";
    EXPECT_EQ(sink.Text(), "\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 25 bytes, 14 segments, "
                           "sha256 774ec31292f5\r\nearly late text ");
    std::ifstream in(capture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), waiting);
}

// A cut frame right before the whole one: the whole one is answered, once,
// and nothing is recovered.
TEST_F(EngineFaults, ACutFrameBeforeAWholeOneGetsNoAnswerOfItsOwn) {
    struct Case {
        const char* name;
        bool boot;
        Bytes bytes;
        std::string log;
    };
    const Bytes request = DataRequest(1, 0);
    const Case cases[] = {
        {"a request cut short, then the whole request", true,
         Bytes(request.begin(), request.end() - 1) + request, "11|"},
        {"half a start frame, then a whole one", false, Bytes{0x02, 0x01} + kStart, "P|02010A03|"},
        // Outside the 25-byte image: said, not sent; a recovery would send a segment.
        {"a stray STX before a request whose offset holds an ETX", true,
         Bytes{0x02, 0x78} + DataRequest(1, 0x30000), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStbLink fresh;
        FakePort line;
        RecordingSink view;
        fresh.SetPort(&line);
        fresh.SetView(&view);
        fresh.SetImagePath(link.ImagePath());
        if (c.boot) {
            ASSERT_EQ(fresh.HandleDownloadFrames(kStart.data(), 3), 3u);
            ASSERT_EQ(fresh.HandleDownloadFrames(kTime.data(), 3), 3u);
            line.Clear();
        }
        const auto length = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(fresh.HandleDownloadFrames(c.bytes.data(), length), length);
        EXPECT_EQ(line.Log(), c.log);
        EXPECT_EQ(view.Text().find("<<Error Handle>>"), std::string::npos) << view.Text();
    }
}

// A frame cut short and then a quiet line is one damaged frame: one purge,
// one answer, whatever STX bytes it holds.
TEST_F(EngineFaults, ADamagedFrameRunsOneRecovery) {
    Boot();
    Arrive({0x02, 0x02, 0x01, 0x00, 0x01});
    Wait(250ms);
    EXPECT_EQ(port.Log(), "P|11|") << "the segment the STB is due, once";
    EXPECT_TRUE(held.empty());

    port.Clear();
    sink.Clear();
    Arrive(kStart);
    port.Clear();
    Arrive({0x02, 0x02, 0x02});
    Wait(250ms);
    const std::string log = port.Log();
    ASSERT_EQ(log.size(), 2u + 16u + 1u) << "one purge, one 8-byte time reply: " << log;
    EXPECT_EQ(log.substr(0, 4), "P|02");
}

// A start frame that was not acknowledged begins no boot: a damaged frame
// after it gets no time reply, even when an earlier boot had begun.
TEST_F(EngineFaults, AnUnacknowledgedStartFrameBeginsNoBoot) {
    Boot();
    link.SetImagePath(dir.Path() + "/missing.sdl");
    prompt.script = {""}; // the user cancels the prompt
    Arrive(kStart);
    EXPECT_EQ(port.Log(), "");
    EXPECT_EQ(link.DownloadState(), CStbLink::kAnsweredNothing);
    Arrive({0x02, 0x01, 0x05});
    EXPECT_EQ(port.Log(), "P|") << "recovered, but with nothing to answer";
    EXPECT_EQ(sink.Text().find("<<TIME_REQUEST>>"), std::string::npos) << sink.Text();
}

} // namespace
