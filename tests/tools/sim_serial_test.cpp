// The simulator's serial-number and erase scripts, its line handling
// (--device, --link, retries, signals) and its command line as a process.

#include <gtest/gtest.h>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>

#include "TestImage.h"
#include "link/serialno/Crc16.h"
#include "scripted_pc.h"

namespace {

// The PC's answers to the start frame. They differ only in the third byte, 0x33 or 0x43, and that
// byte is what the simulator has to check against its mode.
const Bytes kSerialAck = {0x02, 0x01, 0x33, 0x03};
const Bytes kEraseAck = {0x02, 0x01, 0x43, 0x03};

// 02 35, the record packed big-endian, its CRC-16 (from the engine), 03.
Bytes SerialReply(int32_t first, int32_t second, int crcDelta = 0) {
    // Thirteen bytes: two of header, eight of record, two of checksum and the closing 03.
    Bytes reply(13, 0);
    reply[0] = 0x02;
    reply[1] = 0x35;
    // The casts make the shifts work on plain bit patterns, so a negative number goes out in two's
    // complement: -1 becomes FF FF FF FF.
    const uint32_t values[2] = {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
    for (size_t i = 0; i < 8; ++i) {
        // i / 4 picks the number and the shift runs 24, 16, 8, 0 within it, so the high byte goes
        // first: 1000001 is 0x000F4241 and leaves as 00 0F 42 41.
        reply[2 + i] = static_cast<uint8_t>(values[i / 4] >> (24 - 8 * (i % 4)));
    }
    // The checksum covers the eight record bytes only, not the 02 35 before them. A crcDelta other
    // than zero spoils the checksum and leaves the record readable.
    const int crc = Crc16(reply.data() + 2, 8) + crcDelta;
    reply[10] = static_cast<uint8_t>(crc >> 8);
    reply[11] = static_cast<uint8_t>(crc & 0xFF);
    reply[12] = 0x03;
    return reply;
}

// Waits until the simulator has announced its pty, so a test cannot try to open the slave too
// early.
std::string SlaveOf(SimProcess& sim) {
    const auto line = sim.WaitForLine("stbsim: pty ");
    // 12 is the length of "stbsim: pty ". Without such a line the result is empty, and the
    // caller's check on the name or on the opened port has to catch that.
    return line ? line->substr(12) : std::string();
}

// The retry interval of 30 s is longer than both timeouts of 20 s, so the simulator repeats
// nothing on its own during a test. Each frame read is then the answer to the step before it, and
// the tests can expect an exact sequence.
std::vector<std::string> SerialArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--pty",           "--mode", "serial",  "--timeout", "20",
                                     "--reply-timeout", "20",     "--retry", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// One run plays two boxes against a list of two records, 1000001,7 and 1000002,7, and the PC side
// talks through the symbolic link rather than the slave's own name.
TEST(SerialScript, ChecksEachRecordAgainstTheList) {
    TempDir dir;
    std::string list;
    ASSERT_TRUE(MakeSerialList(2, 1000001, 7, &list));
    WriteBytes(dir.File("list.ser"), Bytes(list.begin(), list.end()));
    const std::string link = dir.File("com1");
    SimProcess sim(SerialArgs({"--count", "2", "--expect", dir.File("list.ser"), "--link", link}));
    // The pty line is awaited before the link is read, since the link cannot be expected to exist
    // earlier.
    const std::string slave = SlaveOf(sim);
    ASSERT_FALSE(slave.empty()) << sim.Out();

    // readlink adds no terminating zero. The zeroed buffer and the size reduced by one supply it.
    char target[PATH_MAX] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave);

    ScriptedPc pc(link);
    ASSERT_TRUE(pc.IsOpen());
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    // The record 1000001,7 as it goes on the line, CRC 0xEF8D.
    pc.Write({0x02, 0x35, 0x00, 0x0F, 0x42, 0x41, 0x00, 0x00, 0x00, 0x07, 0xEF, 0x8D, 0x03});
    // The second box starts by itself once the first record is in; the PC does nothing to bring it
    // on.
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    // The first reply was spelled out byte by byte, so a fault shared by SerialReply and the
    // engine's CRC would not go unnoticed.
    pc.Write(SerialReply(1000002, 7));

    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    const std::vector<std::string> expected = {
        "stbsim: stb 1 of 2", "stbsim: serial start ack", "stbsim: serial 1000001,7 crc ok",
        "stbsim: stb 2 of 2", "stbsim: serial start ack", "stbsim: serial 1000002,7 crc ok",
        "stbsim: done ok"};
    // The first line names the slave, which differs from run to run, so the comparison starts at
    // the second.
    EXPECT_EQ(std::vector<std::string>(sim.Lines().begin() + 1, sim.Lines().end()), expected);
    struct stat info {};
    // lstat looks at the link itself. stat would follow it and also fail on a link left dangling,
    // which would hide a missed removal.
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link is removed at exit";
    // Each STB prints its console text once.
    EXPECT_EQ(pc.Text(), "STB boot loader v1.0\r\nFlash check ... ok\r\n"
                         "STB boot loader v1.0\r\nFlash check ... ok\r\n");
}

// Two different faults in one run: the first box gets the right record with a wrong checksum, the
// second a valid checksum on the wrong record.
TEST(SerialScript, BadChecksumAndWrongRecordFailTheRun) {
    TempDir dir;
    // The list mixes a CRLF ending, an empty line and an LF ending, and must still read as the two
    // records 1,2 and 3,4.
    WriteBytes(dir.File("list.ser"), Bytes{'1', ',', '2', '\r', '\n', '\n', '3', ',', '4', '\n'});
    SimProcess sim(SerialArgs({"--count", "2", "--expect", dir.File("list.ser")}));
    ScriptedPc pc(SlaveOf(sim));
    ASSERT_TRUE(pc.IsOpen()) << sim.Out();
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    // The last argument raises the checksum by one, from 01BC to 01BD, which are the two values
    // the output must show.
    pc.Write(SerialReply(1, 2, 1));
    // A bad record does not end the run: the next box starts, and it is compared with the second
    // record of the list.
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    pc.Write(SerialReply(5, 4));

    EXPECT_EQ(sim.WaitForExit(), 1) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: serial 1,2 crc bad (sent 01BD, computed 01BC)")) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: serial 5,4 crc ok")) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: serial mismatch expected 3,4")) << sim.Out();
    // The closing line gives the first failure, the checksum, although a mismatch came after it.
    EXPECT_EQ(sim.Lines().back(), "stbsim: done failed (crc bad)");
}

// After the PC asked its user for a new list it purges the line and
// acknowledges the start again: the STB's request is gone and must be repeated.
TEST(SerialScript, AsksAgainAfterASecondAcknowledgement) {
    // Without --expect there is no list to compare with, so any record with a good checksum
    // passes, including the -1,0 sent below.
    SimProcess sim(SerialArgs({}));
    ScriptedPc pc(SlaveOf(sim));
    ASSERT_TRUE(pc.IsOpen()) << sim.Out();
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    pc.Write(kSerialAck);
    // With the retry at 30 s, this second request can only come from the repeated acknowledgement.
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    pc.Write(SerialReply(-1, 0));
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: note: start acknowledged again; asking again"));
    EXPECT_TRUE(sim.HasLine("stbsim: serial -1,0 crc ok")) << sim.Out();
}

TEST(SerialScript, EraseAcknowledgementInSerialModeFails) {
    SimProcess sim(SerialArgs({}));
    ScriptedPc pc(SlaveOf(sim));
    ASSERT_TRUE(pc.IsOpen()) << sim.Out();
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    // A well-formed acknowledgement, but for the other mode. It must end the run instead of being
    // ignored until the timeout.
    pc.Write(kEraseAck);
    EXPECT_EQ(sim.WaitForExit(), 1) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: error: start answered with 02 01 43 03, expected 02 01 33 03"))
        << sim.Out();
}

TEST(EraseScript, ShowsTheEraseData) {
    SimProcess sim({"--pty", "--mode", "erase", "--timeout", "20", "--retry", "30"});
    ScriptedPc pc(SlaveOf(sim));
    ASSERT_TRUE(pc.IsOpen()) << sim.Out();
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    pc.Write(kEraseAck);
    ASSERT_EQ(pc.ReadFrame(), kEraseRequest);
    // The 03 in sixth place does not end this frame. All thirteen bytes belong to it, and the
    // output line below must show the zeros after it too.
    pc.Write({0x02, 0x45, 0xAA, 0x55, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: erase key ack")) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: erase data 02 45 AA 55 00 03 00 00 00 00 00 00 00"))
        << sim.Out();
}

TEST(SimLine, StartFrameIsRepeatedUntilAnsweredAndTextSentOnce) {
    // A short retry of 0.1 s makes the repeats come while the PC stays silent, unlike in the other
    // scripts.
    SimProcess sim({"--pty", "--mode", "erase", "--timeout", "20", "--retry", "0.1"});
    ScriptedPc pc(SlaveOf(sim));
    ASSERT_TRUE(pc.IsOpen()) << sim.Out();
    ASSERT_EQ(pc.ReadFrame(), kStartFrame);
    ASSERT_EQ(pc.ReadFrame(), kStartFrame) << "sent again while unanswered";
    pc.Write(kEraseAck);
    // Further start frames may still be on their way; the request follows them.
    Bytes frame = pc.ReadFrame();
    while (frame == kStartFrame) {
        frame = pc.ReadFrame();
    }
    ASSERT_EQ(frame, kEraseRequest);
    pc.Write({0x02, 0x45, 0xAA, 0x55, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    // The start frame went out at least twice, but the console text before it must not be repeated
    // with it.
    EXPECT_EQ(pc.Text(), "STB boot loader v1.0\r\nFlash check ... ok\r\n");
}

// A PC whose port empties its queues when it opens loses nothing with
// --wait-pc, and --sent holds exactly what the line carried to the PC.
TEST(SimLine, WaitsForThePcAndRecordsWhatItSent) {
    TempDir dir;
    const std::string sent = dir.File("sent.bin");
    SimProcess sim(SerialArgs({"--wait-pc", "--sent", sent, "--console", "hello\\r\\n"}));
    // The port is opened by hand so that the flush can come before ScriptedPc reads anything.
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    const int fd = open(SlaveOf(sim).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << sim.Out();
    ASSERT_EQ(tcflush(fd, TCIOFLUSH), 0); // what a port does when it opens
    ScriptedPc pc(fd);
    // This byte is what --wait-pc waits for. Had the simulator spoken before it, the flush could
    // have swallowed the text expected below.
    pc.Write({'!'});
    ASSERT_EQ(pc.ReadFrame(), kStartFrame) << sim.Out();
    EXPECT_EQ(pc.Text(), "hello\r\n") << "the console text came after the PC spoke";
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    pc.Write(SerialReply(5, 6));
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    // Only the simulator's side is recorded: text, start frame, request. The PC's '!',
    // acknowledgement and reply must not appear.
    Bytes expected = {'h', 'e', 'l', 'l', 'o', '\r', '\n'};
    expected.insert(expected.end(), kStartFrame.begin(), kStartFrame.end());
    expected.insert(expected.end(), kSerialRequest.begin(), kSerialRequest.end());
    EXPECT_EQ(ReadBytes(sent), expected);
}

// A PC that never speaks first still sees everything when the simulator waits
// for the slave to be opened.
TEST(SimLine, WaitsForThePcToOpenTheLine) {
    SimProcess sim(SerialArgs({"--wait-open", "--console", "hello\\r\\n"}));
    const std::string slave = SlaveOf(sim);
    // Time passes on purpose: the PC starts late, while the simulator waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << sim.Out();
    // Anything sent before this flush is lost, and the check on the console text would then fail.
    ASSERT_EQ(tcflush(fd, TCIOFLUSH), 0); // what a port does when it opens
    ScriptedPc pc(fd);
    ASSERT_EQ(pc.ReadFrame(), kStartFrame) << sim.Out();
    EXPECT_EQ(pc.Text(), "hello\r\n") << "the console text came after the PC opened the line";
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    pc.Write(SerialReply(5, 6));
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: note: the PC opened the line")) << sim.Out();
}

TEST(SimLine, SentRecordThatCannotBeWrittenFailsAtOnce) {
    TempDir dir;
    SimProcess sim(SerialArgs({"--sent", dir.File("no/such/dir/sent.bin")}));
    EXPECT_EQ(sim.WaitForExit(), 1) << sim.Out();
    // Only the beginning is compared, because the rest of the message is not this test's concern.
    EXPECT_TRUE(sim.HasLineStarting("stbsim: error: opening " + dir.File("no/such/dir/sent.bin")))
        << sim.Out();
    EXPECT_FALSE(sim.HasLineStarting("stbsim: pty ")) << "no line is opened";
}

// Nobody opens the slave. Start frames go out every 0.1 s, and these repeats must not restart the
// 0.5 s limit, or the run would never end.
TEST(SimLine, NoAnswerEndsAfterTheTimeout) {
    SimProcess sim({"--pty", "--mode", "serial", "--timeout", "0.5", "--retry", "0.1"});
    EXPECT_EQ(sim.WaitForExit(), 1) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: error: no start acknowledgement within 0.5 s")) << sim.Out();
    EXPECT_EQ(sim.Lines().back(), "stbsim: done failed (no start acknowledgement within 0.5 s)");
}

// --device: the test owns a pty pair and hands the simulator the slave.
TEST(SimLine, PlaysOnAnExistingDevice) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt have to succeed before the slave can be opened by the simulator.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a static buffer, so the name is copied at once.
    const std::string slave = ptsname(master);
    ScriptedPc pc(master);
    SimProcess sim({"--device", slave, "--baud", "9600", "--mode", "serial", "--timeout", "20",
                    "--retry", "30"});
    ASSERT_EQ(pc.ReadFrame(), kStartFrame) << sim.Out();
    pc.Write(kSerialAck);
    ASSERT_EQ(pc.ReadFrame(), kSerialRequest);
    pc.Write(SerialReply(1000001, 7));
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: serial 1000001,7 crc ok")) << sim.Out();
}

TEST(SimLine, SigtermEndsTheRunAndRemovesTheLink) {
    TempDir dir;
    const std::string link = dir.File("com1");
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0); // an old link is replaced
    SimProcess sim({"--pty", "--link", link, "--mode", "serial", "--timeout", "60"});
    const std::string slave = SlaveOf(sim);
    ASSERT_FALSE(slave.empty()) << sim.Out();
    ScriptedPc pc(link);
    // Reading a frame also makes sure the script is under way before the signal is sent.
    ASSERT_EQ(pc.ReadFrame(), kStartFrame) << "the link leads to the simulator";
    sim.Signal(SIGTERM);
    // Status 1 shows that the signal was handled and the run ended in order, which is also what
    // removes the link.
    EXPECT_EQ(sim.WaitForExit(), 1) << sim.Out();
    EXPECT_EQ(sim.Lines().back(), "stbsim: done failed (interrupted by signal)");
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0);
}

TEST(SimLine, LinkNeverReplacesARealFile) {
    TempDir dir;
    const std::string file = dir.File("com1");
    WriteBytes(file, {'k', 'e', 'e', 'p'});
    SimProcess sim({"--pty", "--link", file, "--mode", "serial", "--timeout", "60"});
    EXPECT_EQ(sim.WaitForExit(), 1) << sim.Out();
    EXPECT_TRUE(sim.HasLine("stbsim: error: " + file + " exists and is not a symbolic link"));
    // The refusal must come before anything is written or removed, so the old content is compared
    // as well.
    EXPECT_EQ(ReadBytes(file), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(SimCommandLine, BadOptionsExitWithTwo) {
    SimProcess sim({"--pty", "--mode", "upload"});
    // Status 2 tells a bad command line from a run that failed, which gives 1.
    EXPECT_EQ(sim.WaitForExit(), 2);
    EXPECT_EQ(sim.Lines().back(), "stbsim: done failed (bad value for --mode: upload)");
}

TEST(SimCommandLine, GeneratorsWriteTheirFiles) {
    TempDir dir;
    SimProcess image({"--make-image", dir.File("a.sdl"), "--blocks", "3", "--short-fields"});
    EXPECT_EQ(image.WaitForExit(), 0) << image.Out();
    // The same settings, three blocks and short fields, go straight to the image builder, so the
    // file must match it byte for byte.
    const Bytes expected = MakeTestImage({3, true, -1});
    EXPECT_EQ(ReadBytes(dir.File("a.sdl")), expected);
    EXPECT_TRUE(image.HasLine("stbsim: image written " + dir.File("a.sdl") + " " +
                              std::to_string(expected.size()) + " bytes"));

    SimProcess list(
        {"--make-list", dir.File("a.ser"), "--records", "2", "--first", "5", "--second", "-3"});
    EXPECT_EQ(list.WaitForExit(), 0) << list.Out();
    // The first number counts up from --first, 5 then 6, while the second stays at -3. Lines end
    // in LF alone.
    EXPECT_EQ(ReadBytes(dir.File("a.ser")),
              (Bytes{'5', ',', '-', '3', '\n', '6', ',', '-', '3', '\n'}));
}

} // namespace
