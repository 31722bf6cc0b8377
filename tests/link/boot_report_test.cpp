// The report of boxes served: one CSV line per STB, written when its boot
// ends (the next start frame, the port gone, the program's end), with the
// engine playing the boots and the clocks moved by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>
#include <thread>

#include "engine_fixture.h"
#include "link/records/BootReport.h"
#include "support/Bytes.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono;

const std::string kSha(64, 'a');
const std::string kHeader = "date,port,device,mode,image,size,sha256,segments asked,"
                            "segments in table,bytes served,serial record,ended,duration (s)\r\n";

Bytes DataRequest(uint32_t length, uint32_t offset, uint8_t etx = 0x03) {
    return DataRequestFrame(offset, length, etx);
}

// 2026-12-15 15:31:18 UTC, plus seconds.
system_clock::time_point At(int seconds) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 15;
    tm.tm_hour = 15;
    tm.tm_min = 31;
    tm.tm_sec = 18 + seconds;
    return system_clock::from_time_t(timegm(&tm));
}

class BootReportTest : public EngineTest {
protected:
    BootReportTest() : report(&sink, Clocks()) {}

    void SetUp() override {
        UseImage();
        link.SetListPath(dir.WriteFile("numbers.ser", "1000001,7\r\n1000002,7\r\n"));
        link.SetLedger(dir.File("issued.ledger"));
        link.AddEventListener(&report);
        report.SetPortSource([] { return ReportPort{"COM1", "/dev/ttyUSB0"}; });
        ASSERT_EQ(report.Open(path), "");
    }

    EventClock Clocks() {
        return {[this] { return At(0) + duration_cast<system_clock::duration>(elapsed); },
                [this] { return steady_clock::time_point{} + elapsed; }};
    }

    // One pass of the line, as the loop runs it, a quarter of a second after the last.
    void Pass(const Bytes& bytes) {
        elapsed += 250ms;
        ASSERT_EQ(EngineTest::Pass(bytes), bytes.size());
        report.OnPassDone();
    }
    // What the image loader tells once the image is in (a listener of its own).
    void ImageLoaded(uint32_t segments) {
        report.OnImage({dir.File("boot.sdl"), "boot.sdl", kImage.size(), segments, kSha}, false);
    }
    std::string Report() const {
        const Bytes bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    ScopedEnv utc{"TZ", "UTC0"}; // before the report reads the zone
    std::string path = dir.File("dvkova-report.csv");
    steady_clock::duration elapsed{};
    CBootReport report;
};

TEST_F(BootReportTest, AWholeBootIsOneLineAfterTheHeaderOnceItEnds) {
    Pass(kStart);
    ImageLoaded(3);
    Pass(kTime);
    Pass(DataRequest(5, 0));
    Pass(DataRequest(8, 5));
    Pass(DataRequest(12, 13));
    EXPECT_EQ(Report(), "") << "a boot is written when it ends, not before";
    elapsed += 1h; // the box prints on; the boot's duration ends with its last answer
    report.Finish();
    report.Finish();
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,download,boot.sdl,25," +
                            kSha + ",3,3,25,,all segments asked,1.000\r\n");
}

// A boot cut short by the next box: its line comes with the next start
// frame, and the next box's when the program ends. A reused report gets no
// second header.
TEST_F(BootReportTest, ACutBootIsWrittenWhenTheNextBoxStartsAndTheNextAtTheEnd) {
    Pass(kStart);
    ImageLoaded(3);
    Pass(kTime);
    Pass(DataRequest(5, 0));
    Pass(kStart);
    ImageLoaded(3);
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,download,boot.sdl,25," +
                            kSha + ",1,3,5,,stopped after 1 segment,0.500\r\n");
    report.Finish();

    CBootReport again(&sink, Clocks());
    ASSERT_EQ(again.Open(path), "");
    link.AddEventListener(&again);
    Pass(kStart);
    again.Finish();
    const std::string text = Report();
    EXPECT_EQ(text.find("date,"), 0u);
    EXPECT_EQ(text.find("date,", 1), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n2026-12-15 15:31:19,COM1,/dev/ttyUSB0,download,boot.sdl,25," + kSha +
                        ",0,3,0,,stopped after 0 segments,0.000\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

// A damaged request answered by the recovery was asked all the same.
TEST_F(BootReportTest, ABootWithARecoveryCountsItAndTheSegmentItSent) {
    Pass(kStart);
    ImageLoaded(14); // the test image's fields
    Pass(kTime);
    Pass(DataRequest(1, 0));
    Pass(DataRequest(1, 1));
    Pass(DataRequest(3, 2, 0x07)); // damaged: the recovery sends 2..4 unasked
    Pass({0x02, 0x09, 0x03});      // damaged again: answered with the segment after it
    report.Finish();
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,download,boot.sdl,25," +
                            kSha +
                            ",4,14,6,,stopped after 4 segments; recovery ran 2 times,1.250\r\n")
        << sink.Text();
}

TEST_F(BootReportTest, SerialBoxesCarryTheirRecordAndErasedBoxesSaySo) {
    link.SetMode(kLinkModeSerial);
    Pass(kStart);
    Pass({0x02, 0x34, 0x03});
    Pass(kStart); // the next box asks for nothing more
    link.SetEraseKey(1);
    Pass(kStart);
    Pass({0x02, 0x44, 0x03});
    report.Finish();
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,serial,,,,,,,"
                                  "\"1000001,7\",record sent,0.250\r\n"
                                  "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,serial,,,,,,,"
                                  "\"1000002,7\",stopped before the record was sent,0.000\r\n"
                                  "2026-12-15 15:31:19,COM1,/dev/ttyUSB0,erase,,,,,,,,"
                                  "erase data sent,0.250\r\n")
        << sink.Text();
}

// The port went away mid-boot: the line is written at once, and says so.
TEST_F(BootReportTest, APortLostEndsTheBoxAtOnce) {
    Pass(kStart);
    ImageLoaded(3);
    Pass(kTime);
    Pass(DataRequest(5, 0));
    Pass(DataRequest(8, 5));
    report.OnPortEvent(PortEventKind::Lost, "the device went away");
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,download,boot.sdl,25," +
                            kSha + ",2,3,13,,port lost after 2 segments,0.750\r\n");
    report.Finish();
    const std::string text = Report();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "nothing more to write";
}

// A start frame that got no acknowledgement (no image, cancelled) is a box
// all the same; it is not counted as served.
TEST_F(BootReportTest, AnUnacknowledgedStartIsSaidAsSuch) {
    link.SetImagePath(dir.File("missing.sdl"));
    prompt.script = {""}; // the user cancels
    Pass(kStart);
    report.Finish();
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,download,,,,0,,0,,"
                                  "not acknowledged,0.000\r\n");
}

// A box that gets no acknowledgement repeats its start frame: one row, with
// the reason it went unanswered and how often it asked.
TEST_F(BootReportTest, RetriesOfAnUnacknowledgedBoxAreOneRowWithTheReason) {
    link.SetImagePath(dir.File("missing.sdl"));
    prompt.script = {"", "", ""};
    for (int retry = 0; retry < 3; ++retry) {
        Pass(kStart);
        report.NoteUnanswered("missing.sdl: no such file; no file chosen (cancelled)");
        elapsed += 3s;
    }
    report.Finish();
    EXPECT_EQ(Report(), kHeader + "2026-12-15 15:31:18,COM1,/dev/ttyUSB0,download,,,,0,,0,,"
                                  "not acknowledged: missing.sdl: no such file; no file chosen "
                                  "(cancelled); 3 start frames,0.000\r\n");
}

// The duration is the line's, from the acknowledgement: 14 s in the file
// dialog before it are not the box's.
TEST_F(BootReportTest, TheDurationCountsFromTheAcknowledgement) {
    link.SetImagePath(dir.File("missing.sdl"));
    prompt.script = {dir.File("boot.sdl")};
    prompt.whileAsked = [this] { elapsed += 14s; };
    Pass(kStart);
    ImageLoaded(3);
    Pass(kTime);
    Pass(DataRequest(3, 2));
    report.Finish();
    const std::string text = Report();
    EXPECT_NE(text.find(",0.500\r\n"), std::string::npos) << text;
}

TEST(BootRecord, FieldsAreQuotedAsSpreadsheetsReadThem) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"boot.sdl", "boot.sdl"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
        {"-1+2", "'-1+2"},
        {"@x,y", "\"'@x,y\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    }
}

// Two programs adding to one report: every line whole, one header.
TEST(BootReportFile, TwoWritersNeverMixTheirLines) {
    ScopedEnv utc{"TZ", "UTC0"};
    TempDir dir;
    const std::string path = dir.File("shared.csv");
    auto writer = [&](const char* port) {
        CBootReport report;
        report.SetPortSource([port] { return ReportPort{port, std::string(300, 'd')}; });
        ASSERT_EQ(report.Open(path), "");
        const uint8_t ack[] = {0x02, 0x01, 0x0A, 0x03};
        for (int box = 0; box < 200; ++box) {
            report.OnFrame(kLinkModeDownload, FrameEvent{FrameEventKind::Frame, 0, 3, 0x01},
                           nullptr);
            report.OnWrite(AnswerKind::StartAck, ack, sizeof ack, WriteResult{4});
        }
        report.Finish();
    };
    std::thread one(writer, "COM1");
    std::thread two(writer, "COM2");
    one.join();
    two.join();
    const Bytes bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        if (lines == 0) {
            EXPECT_EQ(line + "\r\n", kHeader);
        } else {
            EXPECT_TRUE(line.find(",COM1," + std::string(300, 'd') + ",download,") == 19 ||
                        line.find(",COM2," + std::string(300, 'd') + ",download,") == 19)
                << line;
        }
        at = end + 2;
    }
    EXPECT_EQ(lines, 401u);
}

// A report that cannot be opened is said once in the view, and nothing
// breaks: the boxes are simply not recorded.
TEST(BootReportFile, AnUnusableReportIsSaidOnceAndTheLinkGoesOn) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.csv").c_str(), 0600), 0);
    const std::string capture = dir.WriteFile("dvkovadbg.bin", "x");
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {dir.File("fifo.csv"), "a FIFO, not a regular file"},
        {dir.Path(), "a directory, not a regular file"},
        {capture, "it is the capture file (" + capture + ")"},
        {dir.File("no-such-dir/r.csv"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingSink sink;
        CBootReport report(&sink);
        EXPECT_EQ(report.Open(c.path, {{"the capture file", capture}}), c.said);
        report.OnFrame(kLinkModeDownload, FrameEvent{FrameEventKind::Frame, 0, 3, 0x01}, nullptr);
        report.OnPortEvent(PortEventKind::Lost, "gone");
        report.Finish();
        EXPECT_EQ(sink.Text(), "\r\n<<REPORT FILE ERROR>> " + c.path + ": " + c.said +
                                   "; boxes served are not recorded");
    }
    EXPECT_EQ(ReadBytes(capture), ToBytes("x"));
}

} // namespace
