// The simulator's download script against a scripted PC on its pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "SimChecksums.h"
#include "TestImage.h"
#include "link/engine/StbTime.h"
#include "link/image/SegmentTable.h"
#include "scripted_pc.h"

namespace {

// The worked example: a header with a 3-byte body, a block with a short
// field, a block without one; 14 fields.
const Bytes kImage = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2, 0x33, 0x00, 0x04, 0xC1,
                      0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};

std::vector<SegmentEntry> Segments(const Bytes& image) {
    // The table is static and overwritten by each call. The entries are copied into the returned
    // vector, so an earlier result stays valid.
    static SegmentEntry table[kSegmentTableSize];
    uint32_t count = 0;
    BuildSegmentTable(image.data(), static_cast<uint32_t>(image.size()), table, &count);
    return {table, table + count};
}

Bytes TimeReplyNow() {
    Bytes reply(8);
    BuildTimeReply(std::time(nullptr), reply.data());
    return reply;
}

std::string Crc32Text(const Bytes& image) {
    // Eight hex digits and the terminator fit in 16 characters; %08X keeps leading zeros, as the
    // expected line is compared whole.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", SimCrc32(image.data(), image.size()));
    return text;
}

// Bytes 2 and 3 hold the length, low byte first: 03 00 is 3 and 00 01 is 256.
uint32_t LengthOf(const Bytes& request) {
    return request[2] | request[3] << 8;
}

uint32_t OffsetOf(const Bytes& request) {
    // The bytes promote to int when shifted. The top one is made unsigned first, since a value of
    // 0x80 or more shifted by 24 would not fit a signed int.
    return request[4] | request[5] << 8 | request[6] << 16 |
           static_cast<uint32_t>(request[7]) << 24;
}

// Answers the start frame and the time request as the PC does.
void AnswerStartAndTime(ScriptedPc& pc, const Bytes& timeReply) {
    // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write({0x02, 0x01, 0x0A, 0x03});
    ASSERT_EQ(pc.ReadFrame(), kTimeRequest);
    pc.Write(timeReply);
}

// Serves every segment the engine would cut the image into, checking that the
// simulator asks for exactly those, in order. corruptAt flips one image byte.
void ServeSegments(ScriptedPc& pc, const Bytes& image, long corruptAt = -1) {
    for (const SegmentEntry& segment : Segments(image)) {
        // The request is read and checked before its data is written, so a wrong offset or length
        // stops the exchange at the segment where it first appears.
        const Bytes request = pc.ReadFrame();
        ASSERT_EQ(request.size(), 9u);
        ASSERT_EQ(request[1], 0x02);
        ASSERT_EQ(request[8], 0x03);
        ASSERT_EQ(OffsetOf(request), segment.offset);
        ASSERT_EQ(LengthOf(request), segment.length);
        Bytes data(image.begin() + segment.offset, image.begin() + segment.offset + segment.length);
        if (corruptAt >= segment.offset && corruptAt < segment.offset + segment.length) {
            // The index is relative to the segment: corruptAt 13 in the segment at offset 12
            // changes its byte 1. XOR with 0xFF changes the byte whatever its value was.
            data[static_cast<size_t>(corruptAt - segment.offset)] ^= 0xFF;
        }
        pc.Write(data);
    }
}

class DownloadScript : public ::testing::Test {
protected:
    void SetUp() override {
        // The file has to exist before Start passes its path to --expect. A test with another
        // image overwrites it first.
        imagePath = dir.File("image.sdl");
        WriteBytes(imagePath, kImage);
    }

    // Starts the simulator with the common options plus extra ones, and opens its pty.
    void Start(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--pty",     "--expect", imagePath,
                                         "--timeout", "20",       "--reply-timeout",
                                         "20",        "--retry",  "30"};
        // Extra options go last, so a test can repeat one of the common options with its own
        // value, as MissingDataEndsInATimeOut does with a --reply-timeout of 2 after the 20.
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(args);
        const auto line = sim->WaitForLine("stbsim: pty ");
        ASSERT_TRUE(line) << sim->Out();
        // "stbsim: pty " is 12 characters long, so the rest of the line is the path of the
        // terminal to open.
        pc = std::make_unique<ScriptedPc>(line->substr(12));
        ASSERT_TRUE(pc->IsOpen());
    }

    // Members are destroyed in reverse order: the terminal is closed and the simulator object is
    // gone before the directory holding its files is removed.
    TempDir dir;
    std::string imagePath;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ScriptedPc> pc;
};

TEST_F(DownloadScript, FetchesTheImageFieldByFieldAndChecksIt) {
    const std::string out = dir.File("received.sdl");
    ASSERT_NO_FATAL_FAILURE(Start({"--out", out}));
    ASSERT_NO_FATAL_FAILURE(AnswerStartAndTime(*pc, TimeReplyNow()));
    ASSERT_NO_FATAL_FAILURE(ServeSegments(*pc, kImage));

    EXPECT_EQ(sim->WaitForExit(), 0) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: start ack")) << sim->Out();
    EXPECT_TRUE(sim->HasLineStarting("stbsim: time ok ")) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: image received 25 bytes crc32 " + Crc32Text(kImage)))
        << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: image intact")) << sim->Out();
    EXPECT_EQ(sim->Lines().back(), "stbsim: done ok");
    // The output file is compared as well as the messages, so a wrong write to --out fails here
    // even when the image arrived intact.
    EXPECT_EQ(ReadBytes(out), kImage);
    // Console text once before the start frame, and between the blocks.
    EXPECT_EQ(
        pc->Text(),
        "STB boot loader v1.0\r\nFlash check ... ok\r\nloading block 1\r\nloading block 2\r\n");
}

TEST_F(DownloadScript, WrongTimeAndDamagedImageFailTheRun) {
    // A well-formed reply with the wrong time does not stop the script. The image is still fetched
    // and both faults get their own line, but the final line names only the time mismatch.
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // CE 9A is 52890, the Modified Julian Date of 2003-09-08, and 14 30 45 are the digits of the
    // time of day.
    ASSERT_NO_FATAL_FAILURE(
        AnswerStartAndTime(*pc, {0x02, 0x03, 0xCE, 0x9A, 0x14, 0x30, 0x45, 0x03}));
    // Byte 13 is C2 and arrives as 3D. It lies in the four-byte body at offset 12, not in a length
    // field, so the simulator still asks for the same segments afterwards.
    ASSERT_NO_FATAL_FAILURE(ServeSegments(*pc, kImage, 13));

    EXPECT_EQ(sim->WaitForExit(), 1) << sim->Out();
    EXPECT_TRUE(sim->HasLineStarting("stbsim: time mismatch 2003-09-08 14:30:45, local "))
        << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: image differs at offset 13")) << sim->Out();
    EXPECT_EQ(sim->Lines().back(), "stbsim: done failed (time mismatch)");
}

TEST_F(DownloadScript, MalformedTimeReplyStopsTheScript) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // Only the last byte is wrong, 02 where the ETX 03 belongs. The run ends there, so no segments
    // are served.
    ASSERT_NO_FATAL_FAILURE(
        AnswerStartAndTime(*pc, {0x02, 0x03, 0xCE, 0x9A, 0x14, 0x30, 0x45, 0x02}));
    EXPECT_EQ(sim->WaitForExit(), 1) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: error: bad time reply 02 03 CE 9A 14 30 45 02"))
        << sim->Out();
    EXPECT_EQ(sim->Lines().back(), "stbsim: done failed (bad time reply 02 03 CE 9A 14 30 45 02)");
}

TEST_F(DownloadScript, MissingDataEndsInATimeOut) {
    // The short reply time-out keeps the test brief. The first segment is the single byte at
    // offset 0, hence "got 0 of 1 bytes" below.
    ASSERT_NO_FATAL_FAILURE(Start({"--reply-timeout", "2"}));
    ASSERT_NO_FATAL_FAILURE(AnswerStartAndTime(*pc, TimeReplyNow()));
    ASSERT_EQ(pc->ReadFrame().size(), 9u); // header tag: left unanswered
    EXPECT_EQ(sim->WaitForExit(), 1) << sim->Out();
    EXPECT_TRUE(sim->HasLineStarting(
        "stbsim: error: timed out reading the data at offset 0: got 0 of 1 bytes"))
        << sim->Out();
    // rfind from position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(sim->Lines().back().rfind("stbsim: done failed (timed out", 0), 0u);
}

// The third request goes out with a wrong ETX. The PC's recovery sends the
// segment at its next offset unasked; the simulator discards it and asks again.
TEST_F(DownloadScript, DamagedRequestIsAskedAgainAfterTheRecovery) {
    ASSERT_NO_FATAL_FAILURE(Start({"--damage", "3"}));
    ASSERT_NO_FATAL_FAILURE(AnswerStartAndTime(*pc, TimeReplyNow()));
    const std::vector<SegmentEntry> segments = Segments(kImage);
    for (size_t i = 0; i < segments.size(); ++i) {
        Bytes request = pc->ReadFrame();
        ASSERT_EQ(request.size(), 9u);
        // Index 2 is the request for offset 2, length 3. A1 A2 A3 go out unasked, then the
        // repeated request takes the place of the damaged one and passes through the same checks
        // and reply as the others.
        if (i == 2) {
            EXPECT_EQ(request[8], 0x04) << "the third request arrives damaged";
            pc->Write(Bytes(kImage.begin() + 2, kImage.begin() + 5));
            request = pc->ReadFrame();
        }
        ASSERT_EQ(request[8], 0x03);
        ASSERT_EQ(OffsetOf(request), segments[i].offset);
        ASSERT_EQ(LengthOf(request), segments[i].length);
        pc->Write(Bytes(kImage.begin() + segments[i].offset,
                        kImage.begin() + segments[i].offset + segments[i].length));
    }
    EXPECT_EQ(sim->WaitForExit(), 0) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: damaged request 3 offset 2 length 3")) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: discarded 3 bytes after the damaged request")) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: image intact")) << sim->Out();
}

// --duration: boots follow one another until the time has passed; the one
// under way finishes, and then the simulator ends by itself.
TEST_F(DownloadScript, DurationRunsWholeBootsUntilTheTimeHasPassed) {
    ASSERT_NO_FATAL_FAILURE(Start({"--duration", "0.3"}));
    int boots = 0;
    // The PC serves boot after boot until the line goes away.
    for (Bytes start = pc->ReadFrame(); !start.empty(); start = pc->ReadFrame()) {
        // An empty frame has already ended the loop, so whatever arrives here must open a new
        // boot.
        ASSERT_EQ(start, kStartFrame);
        pc->Write({0x02, 0x01, 0x0A, 0x03});
        ASSERT_EQ(pc->ReadFrame(), kTimeRequest);
        pc->Write(TimeReplyNow());
        ASSERT_NO_FATAL_FAILURE(ServeSegments(*pc, kImage));
        // Counted only after a boot's last segment is served, so boots holds completed boots; the
        // limit turns an endless run into a failure.
        ASSERT_LT(++boots, 100000) << "the boots never end";
    }
    EXPECT_EQ(sim->WaitForExit(), 0) << sim->Out();
    EXPECT_GE(boots, 1);
    // One intact line per served boot shows that no boot was cut short when the time ran out.
    EXPECT_EQ(sim->CountLinesStarting("stbsim: image intact"), boots) << sim->Out();
    for (int i = 1; i <= boots; ++i) {
        EXPECT_TRUE(sim->HasLine("stbsim: stb " + std::to_string(i))) << sim->Out();
    }
    EXPECT_EQ(sim->Lines().back(), "stbsim: done ok");
}

struct MisbehaviourCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and keep to
    // characters GoogleTest accepts there.
    const char* name;
    std::vector<std::string> args;
    // Whether the options add noise to the console text, which decides if that text can be
    // compared exactly.
    bool noise;
};

class MisbehavingStb : public DownloadScript,
                       public ::testing::WithParamInterface<MisbehaviourCase> {};

// Split, paced and noisy sending still delivers every frame whole, in order,
// on a larger image with short fields and empty fields.
TEST_P(MisbehavingStb, StillDeliversWholeFrames) {
    // The 6 is the number of blocks, and the loop building the expected "loading block" lines has
    // to match it.
    const Bytes image = MakeTestImage({6, true, -1});
    WriteBytes(imagePath, image);
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().args));
    ASSERT_NO_FATAL_FAILURE(AnswerStartAndTime(*pc, TimeReplyNow()));
    ASSERT_NO_FATAL_FAILURE(ServeSegments(*pc, image));
    EXPECT_EQ(sim->WaitForExit(), 0) << sim->Out();
    EXPECT_TRUE(sim->HasLine("stbsim: image intact")) << sim->Out();

    const std::string plain = "STB boot loader v1.0\r\nFlash check ... ok\r\n";
    std::string blocks;
    for (int i = 1; i <= 6; ++i) {
        blocks += "loading block " + std::to_string(i) + "\r\n";
    }
    if (GetParam().noise) {
        // The noise is not spelled out here, so only the total size is compared: it must exceed
        // that of the plain messages.
        EXPECT_GT(pc->Text().size(), plain.size() + blocks.size()) << "noise went out";
        EXPECT_EQ(pc->Text().find('\x02'), std::string::npos);
    } else {
        EXPECT_EQ(pc->Text(), plain + blocks);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, MisbehavingStb,
    ::testing::Values(MisbehaviourCase{"SplitWithNoise",
                                       {"--split", "--split-pause", "2", "--noise", "--seed", "5"},
                                       true},
                      MisbehaviourCase{"BytewiseAndPaced",
                                       {"--split-bytes", "--split-pause", "1", "--pace", "115200"},
                                       false}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
