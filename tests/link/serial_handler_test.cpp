// The serial-number handler driven pass by pass, without the receive loop.

#include <gtest/gtest.h>

#include "engine_fakes.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kZeroRecord = "02350000000000000000000003";
const std::string kAckSerial = "P|02013303|";
const std::string kAckErase = "P|02014303|";

class SerialHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetPort(&port);
        link.SetView(&sink);
        link.SetFileBar(&prompt);
        link.SetMode(kLinkModeSerial);
        list = dir.WriteFile("numbers.ser", "1000001,7\r\n\r\n1000002,7\r\n1000003,7\r\n");
        link.SetImagePath(list);
    }

    uint32_t Pass(const Bytes& bytes) {
        m_pass = bytes;
        link.NoteBytesArrived();
        return link.HandleSerialFrames(m_pass.data(), static_cast<uint32_t>(m_pass.size()));
    }

    TempDir dir;
    FakePort port;
    RecordingSink sink;
    CStbLink link;
    ScriptedPrompt prompt{link};
    std::string list;

private:
    Bytes m_pass;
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
         "AB\r\n<<KOVA_SER_START>>CD"},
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
         "\r\n<<DAMAGED FRAME>> 02 01 05: no ETX where its command puts it; not answered" "x"},
        {"unknown command: the text behind it is shown",
         0,
         {0x02, 0x7F, 0x03, 0x41, 0x42},
         5,
         "",
         "\r\n<<DAMAGED FRAME>> 02 7F 03: no command of this mode; not answered" "AB"},
        {"serial data before any record",
         0,
         {0x02, 0x34, 0x03},
         3,
         kZeroRecord + "|",
         "\r\n<<KOVA_SER_DATA>>"},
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
         "a\r\n<<DAMAGED FRAME>> 02 03 03: no command of this mode; not answered" "b"},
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
        fresh.SetImagePath(list);
        fresh.SetEraseKey(c.erase);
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

TEST_F(SerialHandlerTest, AnExhaustedListAcknowledgesAndAsksUntilANewListComes) {
    const std::string next = dir.WriteFile("more.ser", "2000001,9\n");
    prompt.script = {"", next}; // cancel once, then a new list
    for (int stb = 0; stb < 3; ++stb) {
        Pass({0x02, 0x01, 0x03});
    }
    port.Clear();
    sink.Clear();
    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03});
    // One acknowledgement per attempt in which a list opened.
    const std::string log = port.Log();
    EXPECT_EQ(log.substr(0, 3 * kAckSerial.size()), kAckSerial + kAckSerial + kAckSerial);
    EXPECT_EQ(log.substr(3 * kAckSerial.size(), 20), "0235001E848100000009");
    ASSERT_EQ(prompt.requests.size(), 2u);
    EXPECT_EQ(prompt.requests[0].mode, kLinkModeSerial);
    EXPECT_NE(prompt.requests[0].reason.find("no further record"), std::string::npos);
}

TEST_F(SerialHandlerTest, TheStartGivesUpWhenThePromptStops) {
    link.SetImagePath("");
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
    EXPECT_EQ(sink.Text(), "hi\r\n<<KOVA_SER_START>>\r\n<<KOVA_SER_DATA>>");
    // An STX before a byte that is no command waits for the third byte: an
    // ETX there would make it a damaged frame; anything else makes it noise.
    EXPECT_EQ(Pass({'z', 0x02, 0x55}), 1u);
    EXPECT_EQ(Pass({0x02, 0x55, '!'}), 3u);
    EXPECT_EQ(sink.Text(), "hi\r\n<<KOVA_SER_START>>\r\n<<KOVA_SER_DATA>>zU!");
}

TEST_F(SerialHandlerTest, ANumberOutOfRangeIsRefusedAndNamed) {
    link.SetImagePath(dir.WriteFile("bad.ser", "1,2\n4294967297,5\n"));
    Pass({0x02, 0x01, 0x03});
    port.Clear();
    Pass({0x02, 0x01, 0x03, 0x02, 0x34, 0x03});
    // The refused record is never wrapped: the STB still gets the last good record.
    EXPECT_EQ(port.Log(), kAckSerial + "02350000000100000002"
                                       "01BC03|");
    EXPECT_NE(sink.Text().find("<<SERIAL LIST ERROR>>"), std::string::npos);
    EXPECT_NE(sink.Text().find("line 2"), std::string::npos);
}

} // namespace
