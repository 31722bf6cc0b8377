// Serial-number mode end to end: STBs in a row take records from the list,
// an exhausted list asks for another, the erase flag changes the start answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>

#include "sim_run.h"
#include "support/PtyPair.h"
#include "view_text.h"

namespace {

using namespace std::chrono_literals;

// The view without the lines that tell which record an STB got and where
// the ledger is: they follow a start's trace line, not a frame of their own.
std::string WithoutRecordNotes(const std::string& view) {
    static const std::regex notes(
        "\r\n<<SERIAL>> -?[0-9]+,-?[0-9]+ \\([0-9]+ of [0-9]+; [0-9]+ left\\)"
        "|\r\n<<SERIAL LEDGER>> records issued are kept in [^\r]*");
    return std::regex_replace(view, notes, "");
}

// The view holds the STBs' text once, in order, and one trace line per frame.
void ExpectViewOfEveryFrame(SimRun& run, const std::string& view, bool eraseFlag) {
    bool portLost = false;
    const std::string shown = WithoutPortLost(WithoutRecordNotes(view), &portLost);
    EXPECT_TRUE(portLost) << "the view tells that the line went away";
    const auto expected = ExpectedView(run.Sent(), kLinkModeSerial, eraseFlag);
    ASSERT_TRUE(expected.has_value()) << "the STB sent only whole frames";
    EXPECT_EQ(shown, *expected);
}

struct RowCase {
    const char* name;
    std::vector<std::string> simArgs;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class StbsInARow : public ::testing::TestWithParam<RowCase> {};

// Each STB gets the next record, once, however its start frame was cut.
TEST_P(StbsInARow, TakeTheFirstRecordsInOrder) {
    RecordingView view;
    SimRun run(view);
    const std::string list =
        run.MakeList("five.ser", {"--records", "5", "--first", "4000001", "--second", "12"});
    ASSERT_FALSE(list.empty());
    run.Link().SetMode(kLinkModeSerial);
    run.Link().SetListPath(list);
    std::vector<std::string> args = {"--mode", "serial", "--count", "3", "--expect", list};
    args.insert(args.end(), GetParam().simArgs.begin(), GetParam().simArgs.end());
    ASSERT_NO_FATAL_FAILURE(run.Start(args));
    EXPECT_EQ(run.Finish(), 0) << run.SimOutput();

    std::vector<std::string> records;
    for (const auto& line : run.Sim().Lines()) {
        if (line.rfind("stbsim: serial 4", 0) == 0) {
            records.push_back(line);
        }
    }
    EXPECT_EQ(records, (std::vector<std::string>{"stbsim: serial 4000001,12 crc ok",
                                                 "stbsim: serial 4000002,12 crc ok",
                                                 "stbsim: serial 4000003,12 crc ok"}))
        << run.SimOutput();
    EXPECT_EQ(run.Sim().CountLinesStarting("stbsim: serial start ack"), 3) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: done ok")) << run.SimOutput();
    EXPECT_EQ(run.Capture(), run.Sent()) << "the capture file holds every byte the STBs sent";
    EXPECT_TRUE(run.Rig().prompt.Requests().empty());

    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "<<KOVA_SER_START>>"), 3u) << "one per STB:\n" << text;
    EXPECT_EQ(CountOf(text, "<<KOVA_SER_DATA>>"), 3u) << text;
    EXPECT_EQ(CountOf(text, "\r\n<<SERIAL>> 4000003,12 (3 of 5; 2 left)"), 1u) << text;
    EXPECT_EQ(CountOf(text, "STB boot loader v1.0\r\n"), 3u) << "each STB's text once";
    ExpectViewOfEveryFrame(run, text, false);
}

INSTANTIATE_TEST_SUITE_P(Cases, StbsInARow,
                         ::testing::Values(RowCase{"WholeFrames", {}},
                                           RowCase{"FramesByteByByte", {"--split-bytes"}}),
                         [](const auto& param) { return std::string(param.param.name); });

// The list runs out at the third STB: the engine says so and asks for a
// file without acknowledging, and the list chosen then gives that STB its
// first record with the one acknowledgement it gets.
TEST(ExhaustedList, AsksForAListAndTheNewListResumes) {
    RecordingView view;
    SimRun run(view);
    const std::string first =
        run.MakeList("first.ser", {"--records", "2", "--first", "1000001", "--second", "7"});
    const std::string second =
        run.MakeList("second.ser", {"--records", "2", "--first", "2000001", "--second", "9"});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // What the three STBs must receive, in order.
    const std::string expected = run.Dir().File("expected.ser");
    WriteText(expected, "1000001,7\n1000002,7\n2000001,9\n");
    run.Link().SetMode(kLinkModeSerial);
    run.Link().SetListPath(first);
    run.Rig().prompt.AnswerWith(second);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--mode", "serial", "--count", "3", "--expect", expected}));
    EXPECT_EQ(run.Finish(), 0) << run.SimOutput();

    EXPECT_TRUE(run.Sim().HasLine("stbsim: serial 1000002,7 crc ok")) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: serial 2000001,9 crc ok")) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: done ok")) << run.SimOutput();
    const std::vector<FileRequest> requests = run.Rig().prompt.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, kLinkModeSerial);
    EXPECT_EQ(requests[0].path, first);
    EXPECT_EQ(requests[0].reason, first + ": all 2 records issued");
    EXPECT_EQ(run.Link().ListPath(), second);

    // The third STB's start is acknowledged once, with the new list's record.
    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "<<KOVA_SER_START>>"), 3u) << text;
    EXPECT_EQ(CountOf(text, "<<NO SERIAL NUMBER>> " + first + ": all 2 records issued"), 1u)
        << text;
    EXPECT_EQ(CountOf(text, "<<SERIAL>> 2000001,9 (1 of 2; 1 left)"), 1u) << text;
    EXPECT_EQ(CountOf(text, "<<SERIAL LIST ERROR>>"), 0u) << text;
    EXPECT_EQ(run.Capture(), run.Sent()) << "the capture file holds every byte the STB sent";
}

// --mode erase: the erase flag turns the start answer into the erase key
// acknowledgement; no list is needed, and none is asked for.
TEST(EraseMode, StartAnsweredWithTheEraseKeyAckAndEraseDataFollows) {
    RecordingView view;
    SimRun run(view);
    run.Link().SetMode(kLinkModeSerial);
    run.Link().SetEraseKey(1);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--mode", "erase", "--count", "2"}));
    EXPECT_EQ(run.Finish(), 0) << run.SimOutput();

    EXPECT_EQ(run.Sim().CountLinesStarting("stbsim: erase key ack"), 2) << run.SimOutput();
    EXPECT_EQ(run.Sim().CountLinesStarting("stbsim: erase data 02 45 "), 2) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: done ok")) << run.SimOutput();
    EXPECT_EQ(run.Capture(), run.Sent());
    EXPECT_TRUE(run.Rig().prompt.Requests().empty()) << "no list is read in erase mode";

    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "<<KOVA_ERASE_KEY>>"), 2u) << text;
    EXPECT_EQ(CountOf(text, "<<KOVA_ERASE_DATA>>"), 2u) << text;
    EXPECT_EQ(CountOf(text, "<<KOVA_SER_START>>"), 0u) << text;
    ExpectViewOfEveryFrame(run, text, true);
}

// Frames the simulator never sends (a data request with no start before it),
// played raw on a pseudo-terminal of the test's own; the port opens its
// slave in serial-number mode with the list "1,2".
class RawSerialRig {
public:
    explicit RawSerialRig(int eraseFlag) {
        WriteText(m_dir.File("one.ser"), "1,2\n");
        m_rig.link.SetMode(kLinkModeSerial);
        m_rig.link.SetEraseKey(eraseFlag);
        m_rig.link.SetListPath(m_dir.File("one.ser"));
        m_rig.link.SetLedger(m_dir.File("issued.ledger"));
    }

    ::testing::AssertionResult Open() {
        if (!m_pty.Ok()) {
            return ::testing::AssertionFailure() << "no pseudo-terminal";
        }
        std::string error;
        if (!m_rig.Open(m_pty.SlavePath(), &error)) {
            return ::testing::AssertionFailure() << error;
        }
        m_rig.StartLoop();
        return ::testing::AssertionSuccess();
    }

    // Plays a frame and reads the answer of the expected length.
    Bytes Exchange(const Bytes& frame, size_t answerLength) {
        m_pty.Write(frame);
        return m_pty.Read(answerLength, 10s);
    }

    void Close() { m_rig.Stop(); }
    std::string View() const { return m_view.Text(); }
    Bytes Capture() const { return ReadBytes(m_dir.File("dvkovadbg.bin")); }

private:
    TempDir m_dir;
    PtyPair m_pty{{.holdSlave = false}}; // only the port holds the slave
    RecordingView m_view;
    LinkRig m_rig{m_view, m_dir.File("dvkovadbg.bin")};
};

const Bytes kStart = {0x02, 0x01, 0x03};
const Bytes kSerialRequest = {0x02, 0x34, 0x03};
const Bytes kEraseRequest = {0x02, 0x44, 0x03};
// The record 1,2 with its CRC-16 01 BC.
const Bytes kRecordOneTwo = {0x02, 0x35, 0, 0, 0, 1, 0, 0, 0, 2, 0x01, 0xBC, 0x03};

// No record was taken for this STB, so there is nothing to send: a box must
// never get the serial number 0,0. The start frame after it is the first thing
// answered.
TEST(RawSerialLine, DataRequestBeforeAnyStartIsNotAnswered) {
    RawSerialRig line(0);
    ASSERT_TRUE(line.Open());
    Bytes frames = kSerialRequest;
    frames.insert(frames.end(), kStart.begin(), kStart.end());
    EXPECT_EQ(line.Exchange(frames, 4), (Bytes{0x02, 0x01, 0x33, 0x03}));
    line.Close();
    EXPECT_EQ(CountOf(line.View(), "<<KOVA_SER_DATA>>"), 0u) << line.View();
    EXPECT_EQ(CountOf(line.View(), "<<NO SERIAL NUMBER>> serial data request before a record"), 1u)
        << line.View();
    EXPECT_EQ(line.Capture(), frames);
}

// Erase data requests are answered alike with and without the erase flag;
// the start answer differs, and an erase start takes no record from the
// list, so a serial data request after it goes unanswered.
TEST(RawSerialLine, EraseFlagChangesOnlyTheStartAnswer) {
    struct Answers {
        Bytes eraseData;
        Bytes start;
        Bytes serialDataAfterStart; // and the erase answer after it
    };
    Answers answers[2];
    for (int flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag ? "erase flag set" : "erase flag clear");
        RawSerialRig line(flag);
        ASSERT_TRUE(line.Open());
        Answers& a = answers[flag];
        a.eraseData = line.Exchange(kEraseRequest, 13);
        a.start = line.Exchange(kStart, 4);
        Bytes frames = kSerialRequest;
        frames.insert(frames.end(), kEraseRequest.begin(), kEraseRequest.end());
        a.serialDataAfterStart = line.Exchange(frames, flag == 0 ? 26 : 13);
    }
    ASSERT_EQ(answers[0].eraseData.size(), 13u);
    EXPECT_EQ(answers[0].eraseData[0], 0x02);
    EXPECT_EQ(answers[0].eraseData[1], 0x45);
    EXPECT_EQ(answers[0].eraseData[5], 0x03);
    EXPECT_EQ(answers[1].eraseData, answers[0].eraseData);
    EXPECT_EQ(answers[0].start, (Bytes{0x02, 0x01, 0x33, 0x03}));
    EXPECT_EQ(answers[1].start, (Bytes{0x02, 0x01, 0x43, 0x03}));
    Bytes recordThenErase = kRecordOneTwo;
    recordThenErase.insert(recordThenErase.end(), answers[0].eraseData.begin(),
                           answers[0].eraseData.end());
    EXPECT_EQ(answers[0].serialDataAfterStart, recordThenErase);
    EXPECT_EQ(answers[1].serialDataAfterStart, answers[0].eraseData)
        << "the erase start took no record, so the serial data request is not answered";
}

} // namespace
