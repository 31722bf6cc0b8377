// The serial-number handler driven pass by pass, without the receive loop.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"
#include "settings/LedgerPlace.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

const std::string kAckSerial = "P|02013303|";
const std::string kAckErase = "P|02014303|";

class SerialHandlerTest : public EngineTest {
protected:
    void SetUp() override {
        link.SetMode(kLinkModeSerial);
        list = dir.WriteFile("numbers.ser", "1000001,7\r\n\r\n1000002,7\r\n1000003,7\r\n");
        link.SetListPath(list);
        link.SetLedger(ledger);
    }

    std::string list;
    std::string ledger = dir.File("issued.ledger");
};

TEST_F(SerialHandlerTest, PassesAreAnsweredAsTheTableSays) {
    struct Case {
        const char* name;
        int erase;
        Bytes pass;
        uint32_t result;
        std::string log;
        std::string text;
    };
    const Case cases[] = {
        {"text around a start frame",
         0,
         {0x41, 0x42, 0x02, 0x01, 0x03, 0x43, 0x44},
         7,
         kAckSerial,
         "AB\r\n<<SERIAL LEDGER>> records issued are kept in " + dir.File("table.ledger") +
             "\r\n<<KOVA_SER_START>>\r\n<<SERIAL>> 1000001,7 (1 of 3; 2 left)\r\nCD"},
        {"start with the erase flag",
         1,
         {0x02, 0x01, 0x03},
         3,
         kAckErase,
         "\r\n<<KOVA_ERASE_KEY>>"},
        {"erase flag: third byte not examined",
         1,
         {0x02, 0x01, 0x05},
         3,
         kAckErase,
         "\r\n<<KOVA_ERASE_KEY>>"},
        {"wrong ETX: not answered, said, and the text behind it shown",
         0,
         {0x02, 0x01, 0x05, 'x'},
         4,
         "",
         "\r\n<<DAMAGED FRAME>> 02 01 05: no ETX where its command puts it; not answered"
         "\r\nx"},
        {"unknown command: the text behind it is shown",
         0,
         {0x02, 0x7F, 0x03, 0x41, 0x42},
         5,
         "",
         "\r\n<<DAMAGED FRAME>> 02 7F 03: no command of this mode; not answered"
         "\r\nAB"},
        {"serial data before any record: no answer",
         0,
         {0x02, 0x34, 0x03},
         3,
         "",
         "\r\n<<NO SERIAL NUMBER>> serial data request before a record was taken for this STB: "
         "not answered"},
        {"erase data, no purge",
         1,
         {0x02, 0x44, 0x03},
         3,
         "02454B45590300000000000000|",
         "\r\n<<KOVA_ERASE_DATA>>"},
        {"download frames mean nothing here",
         0,
         {'a', 0x02, 0x03, 0x03, 'b'},
         5,
         "",
         "a\r\n<<DAMAGED FRAME>> 02 03 03: no command of this mode; not answered"
         "\r\nb"},
        {"a stray STX is skipped and the frame behind it answered",
         1,
         {'a', 0x02, 'b', 0x02, 0x01, 0x03},
         6,
         kAckErase,
         "ab\r\n<<KOVA_ERASE_KEY>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStbLink fresh;
        FakePort freshPort;
        RecordingSink freshSink;
        fresh.SetPort(&freshPort);
        fresh.SetView(&freshSink);
        fresh.SetMode(kLinkModeSerial);
        fresh.SetListPath(list);
        fresh.SetEraseKey(c.erase);
        fresh.SetLedger(dir.File("table.ledger"));
        std::filesystem::remove(dir.File("table.ledger")); // each case starts the list over
        fresh.NoteBytesArrived();
        Bytes bytes = c.pass;
        EXPECT_EQ(fresh.HandleSerialFrames(bytes.data(), static_cast<uint32_t>(bytes.size())),
                  c.result);
        EXPECT_EQ(freshPort.Log(), c.log);
        EXPECT_EQ(freshSink.Text(), c.text);
    }
}

TEST_F(SerialHandlerTest, EachStartTakesTheNextRecord) {
    std::vector<std::string> answers;
    for (int stb = 0; stb < 3; ++stb) {
        port.Clear();
        Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03, 0x02, 0x34, 0x03});
        answers.push_back(port.Log());
    }
    // The first record, 1000001,7, packs to 000F4241 00000007 EF8D; asked twice, sent twice.
    EXPECT_EQ(answers[0], kAckSerial + "0235000F424100000007EF8D03|0235000F424100000007EF8D03|");
    EXPECT_NE(answers[1].find("0235000F424200000007"), std::string::npos);
    EXPECT_NE(answers[2].find("0235000F424300000007"), std::string::npos);
    EXPECT_TRUE(prompt.requests.empty());
}

// No record, no acknowledgement: the STB hears nothing until a list with a
// record left is chosen. A cancelled prompt leaves that start frame
// unanswered, and the next start frame asks again.
TEST_F(SerialHandlerTest, AnExhaustedListIsNotAcknowledgedAndACancelWaitsForTheNextStart) {
    const std::string next = dir.WriteFile("more.ser", "2000001,9\n");
    for (int stb = 0; stb < 3; ++stb) {
        Pass({0x02, 0x01, 0x03});
    }
    prompt.script = {"", next}; // cancel once, then a new list
    port.Clear();
    sink.Clear();
    Pass({0x02, 0x01, 0x03}); // the list has run out: asked once, cancelled
    EXPECT_EQ(port.Log(), "");
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(prompt.requests[0].mode, kLinkModeSerial);
    EXPECT_EQ(prompt.requests[0].reason, list + ": all 3 records issued");
    EXPECT_EQ(sink.Text().find("\r\n<<NO SERIAL NUMBER>> " + list + ": all 3 records issued"), 0u)
        << sink.Text();
    EXPECT_NE(sink.Text().find(": cancelled; this start frame is not answered"), std::string::npos)
        << sink.Text();

    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03}); // the next STB: asked again, the new list
    ASSERT_EQ(prompt.requests.size(), 2u);
    EXPECT_EQ(link.ListPath(), next);
    EXPECT_EQ(port.Log(), kAckSerial + "0235001E8481000000095D1C03|");
}

// The STB of a start frame that found no record must not be handed the
// record of the STB before it.
TEST_F(SerialHandlerTest, AStartWithoutARecordLeavesNothingToSend) {
    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03});
    link.SetListPath(dir.WriteFile("bad.ser", "1,2\n3;4\n"));
    port.Clear();
    sink.Clear();
    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03});
    EXPECT_EQ(port.Log(), "");
    EXPECT_NE(sink.Text().find("\r\n<<SERIAL LIST ERROR>> " + dir.File("bad.ser") +
                               " line 2: ';' where a comma belongs"),
              std::string::npos)
        << sink.Text();
    EXPECT_NE(sink.Text().find("<<NO SERIAL NUMBER>> serial data request before"),
              std::string::npos);
    EXPECT_EQ(prompt.requests.size(), 1u);
}

TEST_F(SerialHandlerTest, EachRecordIsReportedToTheStatusBar) {
    std::vector<std::string> shown;
    link.SetStatusHandler([&](const std::string& text) { shown.push_back(text); });
    link.SetPortName("COM2");
    Pass({0x02, 0x01, 0x03, 0x02, 0x01, 0x03});
    EXPECT_EQ(shown, (std::vector<std::string>{"Serial number 1000001,7 (1 of 3; 2 left)",
                                               "Serial number 1000002,7 (2 of 3; 1 left)"}));
    const std::vector<uint8_t> kept = ReadBytes(ledger);
    EXPECT_NE(std::string(kept.begin(), kept.end()).find("\tCOM2\tnumbers.ser\t"),
              std::string::npos);
}

// Two stations on one list, their STBs arriving in turn: each record once.
TEST_F(SerialHandlerTest, TwoEnginesOnOneListHandOutEveryRecordOnce) {
    const std::string shared = dir.WriteFile("shared.ser", "1,1\n2,2\n3,3\n4,4\n5,5\n");
    CStbLink other;
    FakePort otherPort;
    other.SetPort(&otherPort);
    other.SetMode(kLinkModeSerial);
    other.SetLedger(ledger);
    link.SetListPath(shared);
    other.SetListPath(dir.File("./shared.ser"));
    const Bytes stb{0x02, 0x01, 0x03, 0x02, 0x34, 0x03};
    port.Clear();
    for (int round = 0; round < 3; ++round) {
        Pass(stb);
        Bytes copy = stb;
        other.HandleSerialFrames(copy.data(), static_cast<uint32_t>(copy.size()));
    }
    // 1 and 3 and 5 here, 2 and 4 there; the third STB there got no answer.
    EXPECT_EQ(port.Log(), kAckSerial + "0235000000010000000100FC03|" + kAckSerial +
                              "02350000000300000003010403|" + kAckSerial +
                              "02350000000500000005030C03|");
    EXPECT_EQ(otherPort.Log(), kAckSerial + "0235000000020000000201F803|" + kAckSerial +
                                   "0235000000040000000403F003|");
}

// Box A holds a record; the erase key is turned on and box B's start frame
// is told to erase: B's serial data request gets nothing, A's record least
// of all, and the view says why. Back in serial mode the next box gets the
// next record.
TEST_F(SerialHandlerTest, AnEraseStartDropsTheHeldRecord) {
    Pass({0x02, 0x01, 0x03});
    link.SetEraseKey(1);
    port.Clear();
    sink.Clear();
    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03});
    EXPECT_EQ(port.Log(), kAckErase);
    EXPECT_NE(sink.Text().find("<<NO SERIAL NUMBER>> serial data request after an erase key "
                               "acknowledgement"),
              std::string::npos)
        << sink.Text();
    link.SetEraseKey(0);
    port.Clear();
    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03});
    EXPECT_EQ(port.Log(), kAckSerial + "0235000F424200000007EFC903|");
}

// Without a ledger named (and no station-wide one to use), the account's
// own is used, and the first trace line says so with the hint for shared
// stations.
TEST_F(SerialHandlerTest, TheFirstTraceLineNamesTheLedgerAndWhenItIsTheAccountsOwn) {
    const ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    link.SetLedgerDefaults(
        [] {
            const LedgerPlace place = DefaultLedgerPlace();
            return DefaultLedger{place.path, place.stationWide};
        },
        "");
    link.SetLedger("");
    Pass({0x02, 0x01, 0x03});
    const LedgerPlace place = DefaultLedgerPlace();
    const std::string text = sink.Text();
    EXPECT_EQ(text.rfind("\r\n<<SERIAL LEDGER>> records issued are kept in " + place.path, 0), 0u)
        << text;
    EXPECT_EQ(text.find("this account's own; for a station shared by several accounts name "
                        "one ledger for all") != std::string::npos,
              !place.stationWide)
        << text;
    if (!place.stationWide) {
        EXPECT_EQ(ReadBytes(dir.File("data/dvkova/issued.ledger")).empty(), false);
    }
}

TEST_F(SerialHandlerTest, TheStartGivesUpWhenThePromptStops) {
    link.SetListPath("");
    Pass({0x02, 0x01, 0x03});
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(prompt.requests[0].reason, "no serial-number list chosen");
    EXPECT_EQ(port.Log(), "");
}

TEST_F(SerialHandlerTest, AFrameSplitAcrossPassesIsAnsweredOnce) {
    EXPECT_EQ(Pass({'h', 'i', 0x02, 0x01}), 2u);
    EXPECT_EQ(port.Log(), "");
    EXPECT_EQ(sink.Text(), "hi");
    EXPECT_EQ(Pass({0x02, 0x01, 0x03}), 3u);
    EXPECT_EQ(port.Log(), kAckSerial);
    EXPECT_EQ(Pass({0x02}), 0u);
    EXPECT_EQ(Pass({0x02, 0x34, 0x03}), 3u);
    const std::string text = sink.Text();
    EXPECT_EQ(text.rfind("hi\r\n<<SERIAL LEDGER>> ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n<<KOVA_SER_START>>\r\n<<SERIAL>> 1000001,7 "), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 19), "\r\n<<KOVA_SER_DATA>>") << text;
    // An STX before a byte that is no command waits for the third byte: an
    // ETX there would make it a damaged frame; anything else makes it noise.
    sink.Clear();
    EXPECT_EQ(Pass({'z', 0x02, 0x55}), 1u);
    EXPECT_EQ(Pass({0x02, 0x55, '!'}), 3u);
    EXPECT_EQ(sink.Text(), "\r\nzU!"); // after the trace line, on a line of its own
}

} // namespace
