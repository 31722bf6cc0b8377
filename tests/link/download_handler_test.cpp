// The download-mode handler driven pass by pass, without the receive loop.

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "link/engine/StbTime.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

Bytes DataRequest(uint32_t length, uint32_t offset, uint8_t etx = 0x03) {
    return DataRequestFrame(offset, length, etx);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::string ImageHex(uint32_t offset, uint32_t length) {
    return FakePort::Hex(kImage.data() + offset, length);
}

class DownloadHandlerTest : public EngineTest {
protected:
    void SetUp() override { UseImage(); }

    // Start and time request answered, logs cleared.
    void Boot() {
        Pass({0x02, 0x01, 0x03, 0x02, 0x03, 0x03});
        port.Clear();
        sink.Clear();
    }
};

TEST_F(DownloadHandlerTest, StartFrameLoadsImagePurgesAndAcknowledges) {
    EXPECT_EQ(Pass({'o', 'k', 0x02, 0x01, 0x03}), 5u);
    EXPECT_EQ(port.Log(), "P|02010A03|");
    EXPECT_EQ(
        sink.Text(),
        "ok\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 25 bytes, 14 segments, sha256 774ec31292f5");
    EXPECT_EQ(link.DownloadState(), 1);
    ASSERT_EQ(link.ImageSize(), kImage.size());
    EXPECT_EQ(Bytes(link.Image(), link.Image() + link.ImageSize()), kImage);
    EXPECT_EQ(link.SegmentCount, 14u);
    EXPECT_TRUE(prompt.requests.empty());
}

// The STB's text after a trace line starts on a line of its own: CR LF is
// put before it unless it brings its own CR or LF.
TEST_F(DownloadHandlerTest, TextAfterATraceLineStartsOnAFreshLine) {
    const struct {
        const char* name;
        Bytes after;
        std::string shown;
    } cases[] = {
        {"text", {'l', 'o', 'a', 'd'}, "\r\nload"},
        {"its own CR LF", {'\r', '\n', 'o', 'k'}, "\r\nok"},
        {"its own LF", {'\n', 'o', 'k'}, "\nok"},
    };
    for (const auto& c : cases) {
        Boot();
        Pass({0x02, 0x03, 0x03}); // a time request: one trace line
        sink.Clear();
        Pass(c.after);
        EXPECT_EQ(sink.Text(), c.shown) << c.name;
        sink.Clear();
        Pass({'x'}); // text after text is left as it is
        EXPECT_EQ(sink.Text(), "x") << c.name;
    }
}

TEST_F(DownloadHandlerTest, DataRequestsAreAnsweredWithTheImageBytes) {
    Boot();
    struct Case {
        const char* name;
        Bytes frame;
        std::string log;
        std::string trace;
        uint32_t nextOffset;
    };
    const std::string request = "\r\n<<DATA_REQUEST>> ";
    const Case cases[] = {
        {"header tag", DataRequest(1, 0), ImageHex(0, 1) + "|", request + "off = 0;len=1", 1},
        {"data body", DataRequest(4, 12), ImageHex(12, 4) + "|", request + "off = 12;len=4", 16},
        {"whole image", DataRequest(25, 0), ImageHex(0, 25) + "|", request + "off = 0;len=25", 25},
        {"length zero sends nothing", DataRequest(0, 7), "", request + "off = 7;len=0", 7},
        // 0x02 and 0x03 inside the fields are not scanned: only byte 8 must be ETX.
        {"STX and ETX in the fields", DataRequest(0x0203, 0x03), "",
         "\r\n<<OUT OF IMAGE>> DATA_REQUEST off = 3;len=515;image=25 bytes; nothing sent", 0x206},
        {"ETX as the length", DataRequest(0x03, 0x02), ImageHex(2, 3) + "|",
         request + "off = 2;len=3", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.Clear();
        sink.Clear();
        EXPECT_EQ(Pass(c.frame), 9u);
        EXPECT_EQ(sink.Text(), c.trace);
        EXPECT_EQ(port.Log(), c.log);
        EXPECT_EQ(link.NextOffset(), c.nextOffset);
        EXPECT_EQ(link.FailCount(), 0u);
    }
    EXPECT_EQ(link.RequestCount, 6u);
}

TEST_F(DownloadHandlerTest, TimeRequestIsAnsweredWithLocalTime) {
    Pass({0x02, 0x01, 0x03});
    port.Clear();
    uint8_t before[8];
    uint8_t after[8];
    BuildTimeReply(std::time(nullptr), before);
    EXPECT_EQ(Pass({0x02, 0x03, 0x03}), 3u);
    BuildTimeReply(std::time(nullptr), after);
    const std::string log = port.Log();
    EXPECT_TRUE(log == FakePort::Hex(before, 8) + "|" || log == FakePort::Hex(after, 8) + "|")
        << log;
    EXPECT_EQ(link.DownloadState(), 2);
    EXPECT_NE(sink.Text().find("\r\n<<TIME_REQUEST>>"), std::string::npos);
}

TEST_F(DownloadHandlerTest, DownloadStateFollowsTheExchange) {
    Pass({0x02, 0x01, 0x03});
    EXPECT_EQ(link.DownloadState(), 1);
    Pass({0x02, 0x03, 0x03});
    EXPECT_EQ(link.DownloadState(), 2);
    // Two requests in one pass: still short of the 14 segments.
    EXPECT_EQ(Pass(Concat({DataRequest(1, 0), DataRequest(1, 1)})), 18u);
    EXPECT_EQ(link.RequestCount, 2u);
    EXPECT_EQ(link.DownloadState(), 2);
    for (uint32_t k = 2; k < 14; ++k) {
        Pass(DataRequest(link.SegmentTable[k].length, link.SegmentTable[k].offset));
    }
    EXPECT_EQ(link.RequestCount, 14u);
    EXPECT_EQ(link.DownloadState(), 0);
}

TEST_F(DownloadHandlerTest, UnfinishedFramesAreKeptWhileBytesMayStillArrive) {
    Boot();
    const Bytes request = DataRequest(2, 21);
    struct Case {
        const char* name;
        Bytes pass;
        uint32_t stop;
        std::string text;
    };
    const Case cases[] = {
        {"STX alone", {0x02}, 0, ""},
        {"six bytes of a data request", Bytes(request.begin(), request.begin() + 6), 0, ""},
        // The first text after the boot's trace lines starts on a line of its own.
        {"text, then a start frame's first two bytes", {'a', 'b', 0x02, 0x01}, 2, "\r\nab"},
        {"an STX before a byte that is no command, not yet decided",
         {'x', 0x02, 0x07, 0x04},
         1,
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        const uint32_t before = link.FailCount();
        EXPECT_EQ(Pass(c.pass), c.stop);
        EXPECT_EQ(sink.Text(), c.text);
        EXPECT_EQ(link.FailCount(), before + 1);
    }
    EXPECT_EQ(port.Log(), "") << "nothing answered, nothing purged";
    // The whole request in the next pass is answered and clears the count.
    EXPECT_EQ(Pass(request), 9u);
    EXPECT_EQ(port.Log(), ImageHex(21, 2) + "|");
    EXPECT_EQ(link.FailCount(), 0u);
}

TEST_F(DownloadHandlerTest, RequestsOutsideTheImageSendNothingAndSaySo) {
    // Before any image was loaded.
    EXPECT_EQ(Pass(DataRequest(4, 0)), 9u);
    EXPECT_EQ(port.Log(), "");
    EXPECT_NE(sink.Text().find("<<OUT OF IMAGE>> DATA_REQUEST off = 0;len=4;image=0 bytes"),
              std::string::npos);
    Boot();
    const Bytes outside[] = {DataRequest(1, 25), DataRequest(2, 24), DataRequest(0xFFFF, 0),
                             DataRequest(16, 0xFFFFFFF8u)};
    for (const Bytes& frame : outside) {
        sink.Clear();
        EXPECT_EQ(Pass(frame), 9u);
        EXPECT_NE(sink.Text().find("<<OUT OF IMAGE>>"), std::string::npos) << sink.Text();
    }
    EXPECT_EQ(port.Log(), "");
    // The trace prints the offset as a signed number, as the data request line does.
    EXPECT_NE(sink.Text().find("<<OUT OF IMAGE>> DATA_REQUEST off = -8;len=16;"),
              std::string::npos);
}

TEST_F(DownloadHandlerTest, StartAsksForAFileUntilALoaderImageOpens) {
    link.SetImagePath("");
    const std::string list = dir.WriteFile("numbers.ser", "1,2\n3,");
    const std::string empty = dir.WriteFile("empty.sdl", "");
    prompt.script = {dir.Path() + "/missing.sdl", dir.Path(), list, empty,
                     dir.Path() + "/boot.sdl"};
    EXPECT_EQ(Pass({0x02, 0x01, 0x03}), 3u);
    ASSERT_EQ(prompt.requests.size(), 5u);
    EXPECT_EQ(prompt.requests[0].mode, kLinkModeDownload);
    EXPECT_EQ(prompt.requests[0].reason, "no loader image chosen");
    EXPECT_NE(prompt.requests[1].reason.find("No such file"), std::string::npos);
    // A directory is refused at the open, with the word for what it is.
    EXPECT_EQ(prompt.requests[2].reason, dir.Path() + ": a directory, not a regular file");
    // Files that open but are no loader image are said in the view as well.
    EXPECT_EQ(prompt.requests[3].reason, list + ": not a loader image (first byte 31)");
    EXPECT_EQ(prompt.requests[4].reason, empty + ": not a loader image (empty file)");
    EXPECT_NE(
        sink.Text().find("\r\n<<IMAGE ERROR>> " + list + ": not a loader image (first byte 31)"),
        std::string::npos)
        << sink.Text();
    EXPECT_EQ(port.Log(), "P|02010A03|");
    EXPECT_EQ(Bytes(link.Image(), link.Image() + link.ImageSize()), kImage);
}

TEST_F(DownloadHandlerTest, CancelLeavesThisStartUnansweredAndTheNextStartAsksAgain) {
    const std::string missing = dir.Path() + "/missing.sdl";
    link.SetImagePath(missing);
    prompt.script = {"", dir.Path() + "/boot.sdl"};
    EXPECT_EQ(Pass({0x02, 0x01, 0x03}), 3u);
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(port.Log(), "") << "no acknowledgement without an image";
    EXPECT_EQ(sink.Text(), "\r\n<<NO FILE>> " + missing +
                               ": No such file or directory: cancelled; this start frame is not "
                               "answered");

    EXPECT_EQ(Pass({0x02, 0x01, 0x03}), 3u);
    ASSERT_EQ(prompt.requests.size(), 2u);
    EXPECT_EQ(prompt.requests[1].path, missing);
    EXPECT_EQ(port.Log(), "P|02010A03|");
    EXPECT_EQ(link.ImagePath(), dir.Path() + "/boot.sdl");
}

TEST_F(DownloadHandlerTest, StartGivesUpWhenThePromptStops) {
    link.SetImagePath(dir.Path() + "/missing.sdl");
    Pass({0x02, 0x01, 0x03});
    EXPECT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(port.Log(), "") << "no acknowledgement without an image";
    EXPECT_EQ(sink.Text(), "");
}

// Each mode keeps its own file: after serial-number mode the list is never
// loaded as the image, and the image never read as the list.
TEST_F(DownloadHandlerTest, EachModeUsesItsOwnFileAcrossModeSwitches) {
    const std::string list = dir.WriteFile("numbers.ser", "1000001,7\n1000002,7\n");
    link.SetListPath(list);
    link.SetLedger(dir.File("issued.ledger"));
    EXPECT_EQ(link.ImagePath(), dir.Path() + "/boot.sdl");
    const Bytes start = {0x02, 0x01, 0x03};
    const Bytes serialData = {0x02, 0x34, 0x03};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        link.SetMode(kLinkModeSerial);
        port.Clear();
        link.HandleSerialFrames(start.data(), 3);
        link.HandleSerialFrames(serialData.data(), 3);
        EXPECT_EQ(port.Log().substr(0, 11), "P|02013303|");
        EXPECT_NE(port.Log().find(round == 0 ? "000F4241" : "000F4242"), std::string::npos)
            << port.Log();

        link.SetMode(kLinkModeDownload);
        port.Clear();
        Pass(start);
        EXPECT_EQ(port.Log(), "P|02010A03|");
        EXPECT_EQ(Bytes(link.Image(), link.Image() + link.ImageSize()), kImage);
    }
    EXPECT_TRUE(prompt.requests.empty());
    EXPECT_EQ(link.ListPath(), list);
}

TEST_F(DownloadHandlerTest, AStartFrameReloadsAChangedImage) {
    Boot();
    const Bytes second = {0x11, 0x00, 0x33, 0x00, 0x01, 0x5A, 0x00, 0x00};
    link.SetImagePath(dir.WriteFile("second.sdl", second));
    Pass({0x02, 0x01, 0x03});
    EXPECT_EQ(link.ImageSize(), second.size());
    EXPECT_EQ(link.SegmentCount, 7u);
    // Entries past the new count keep the first image's values.
    EXPECT_EQ(link.SegmentTable[13].offset, 23u);
    EXPECT_EQ(link.RequestCount, 0u);
    EXPECT_EQ(link.NextOffset(), 0u);
}

TEST_F(DownloadHandlerTest, ImagesThatOutgrowTheTableOrEndInsideAFieldAreSaid) {
    Bytes many = {0x11, 0x00};
    for (int block = 0; block < 2100; ++block) { // 4 fields a block: more than 8192
        many.insert(many.end(), {0x33, 0x00, 0x00, 0xEE, 0xEE});
    }
    link.SetImagePath(dir.WriteFile("many.sdl", many));
    Pass({0x02, 0x01, 0x03});
    EXPECT_EQ(link.SegmentCount, kSegmentTableSize);
    EXPECT_NE(sink.Text().find("<<IMAGE TABLE FULL>>"), std::string::npos) << sink.Text();
    EXPECT_EQ(port.Log(), "P|02010A03|") << "the STB is still served";

    sink.Clear();
    link.SetImagePath(dir.WriteFile("cut.sdl", Bytes(kImage.begin(), kImage.begin() + 14)));
    Pass({0x02, 0x01, 0x03});
    EXPECT_NE(sink.Text().find("<<IMAGE TRUNCATED>>"), std::string::npos) << sink.Text();
    EXPECT_EQ(link.ImageSize(), 14u);
}

// The recovery runs once the frame has been quiet for the quiet time.
class DownloadRecoveryTest : public DownloadHandlerTest {
protected:
    void SetUp() override {
        DownloadHandlerTest::SetUp();
        link.SetQuietTime(0ms);
    }
};

TEST_F(DownloadRecoveryTest, AnswersByWhatWasAnsweredLast) {
    Pass({0x02, 0x01, 0x03});
    ASSERT_EQ(link.DownloadState(), 1);
    port.Clear();
    sink.Clear();

    // State 1: a damaged time request is answered with the time.
    EXPECT_EQ(Pass({0x02, 0x03, 0x05, 'z'}), 4u);
    EXPECT_EQ(link.FailCount(), 0u);
    const std::string log = port.Log();
    ASSERT_EQ(log.substr(0, 6), "P|0203");
    EXPECT_EQ(log.size(), 2u + 16u + 1u);
    EXPECT_EQ(sink.Text(), "\r\n<<Error Handle>>\r\n<<TIME_REQUEST>>\r\nz")
        << "the text behind the damaged frame is shown";
    EXPECT_EQ(link.DownloadState(), 1) << "the recovery does not change the state";
}

TEST_F(DownloadRecoveryTest, StateTwoSendsTheNextSegmentUnasked) {
    Boot(); // start + time: state 2, next offset 0
    Pass(DataRequest(1, 0));
    Pass(DataRequest(1, 1));
    port.Clear();
    sink.Clear();
    EXPECT_EQ(Pass(DataRequest(3, 2, 0x07)), 9u);
    EXPECT_EQ(port.Log(), "P|" + ImageHex(2, 3) + "|");
    EXPECT_EQ(sink.Text(), "\r\n<<Error Handle>>\r\n<<SELF DATA OFF>> off = 2;len=3");
    EXPECT_EQ(link.NextOffset(), 5u);
    EXPECT_EQ(link.RequestCount, 2u);

    // No segment begins at an offset in the middle of a field: only the purge and the line.
    Pass(DataRequest(1, 7));
    port.Clear();
    sink.Clear();
    EXPECT_EQ(Pass({0x02}), 1u);
    EXPECT_EQ(port.Log(), "P|");
    EXPECT_EQ(sink.Text(), "\r\n<<Error Handle>>");
}

TEST_F(DownloadRecoveryTest, StateZeroAnswersOnlyWithFieldsThatArrived) {
    Boot();
    for (uint32_t k = 0; k < 14; ++k) {
        Pass(DataRequest(link.SegmentTable[k].length, link.SegmentTable[k].offset));
    }
    ASSERT_EQ(link.DownloadState(), 0);
    port.Clear();
    sink.Clear();
    // A complete frame with a wrong command byte: its fields are used as a request.
    EXPECT_EQ(Pass({0x02, 0x44, 0x02, 0x00, 0x15, 0x00, 0x00, 0x00, 0x03}), 9u);
    EXPECT_EQ(port.Log(), "P|" + ImageHex(21, 2) + "|");
    EXPECT_NE(sink.Text().find("<<DATA_REQUEST>> off = 21;len=2"), std::string::npos);
    // A frame that ends before its fields: nothing is made up.
    port.Clear();
    sink.Clear();
    EXPECT_EQ(Pass({0x02, 0x02, 0x05, 0x00}), 4u);
    EXPECT_EQ(port.Log(), "P|");
    EXPECT_NE(sink.Text().find("<<NO ANSWER>>"), std::string::npos);
}

} // namespace
