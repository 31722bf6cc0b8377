// dvkova-cli serving an STB played by the test over a pseudo-terminal: the
// replies on the line, the text on standard output, the capture file, and an
// orderly stop on SIGINT, SIGTERM and SIGHUP.

#include <algorithm>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "CliHarness.h"
#include "support/Bytes.h"

namespace {

// The STB's end, remembering every byte it sends for the capture-file check.
struct Stb {
    PtyPair pty;
    Bytes sent;

    void Send(const Bytes& bytes) {
        pty.Write(bytes);
        sent.insert(sent.end(), bytes.begin(), bytes.end());
    }
    void Send(const std::string& text) { Send(ToBytes(text)); }
};

Bytes DataRequest(uint32_t offset, uint16_t length) {
    return DataRequestFrame(offset, length);
}

// The reply holds the local time at some moment between before and after.
void ExpectTimeReply(const Bytes& reply, time_t before, time_t after) {
    ASSERT_EQ(reply.size(), 8u) << Hex(reply);
    EXPECT_EQ(reply[0], 0x02);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[7], 0x03);
    auto bcd = [](uint8_t b) {
        EXPECT_LE(b >> 4, 9) << "not BCD: " << int(b);
        EXPECT_LE(b & 0x0F, 9) << "not BCD: " << int(b);
        return (b >> 4) * 10 + (b & 0x0F);
    };
    const long mjd = reply[2] << 8 | reply[3];
    const long localSeconds =
        (mjd - 40587) * 86400 + bcd(reply[4]) * 3600L + bcd(reply[5]) * 60L + bcd(reply[6]);
    tm early{};
    tm late{};
    localtime_r(&before, &early);
    localtime_r(&after, &late);
    EXPECT_GE(localSeconds, before + early.tm_gmtoff) << Hex(reply);
    EXPECT_LE(localSeconds, after + late.tm_gmtoff) << Hex(reply);
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
    return Bytes(bytes.begin() + static_cast<long>(offset),
                 bytes.begin() + static_cast<long>(offset + length));
}

// 02 35, both numbers big-endian, their CRC-16 high byte first, 03.
Bytes SerialReply(uint32_t first, uint32_t second) {
    Bytes reply(13, 0);
    reply[0] = 0x02;
    reply[1] = 0x35;
    for (int i = 0; i < 4; ++i) {
        reply[2 + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
        reply[6 + i] = static_cast<uint8_t>(second >> (24 - 8 * i));
    }
    const uint16_t crc = ArcCrc16(Bytes(reply.begin() + 2, reply.begin() + 10));
    reply[10] = static_cast<uint8_t>(crc >> 8);
    reply[11] = static_cast<uint8_t>(crc & 0xFF);
    reply[12] = 0x03;
    return reply;
}

} // namespace

TEST(CliDownload, ServesABootAndShowsConsoleAndTraceLines) {
    TempHome home;
    Stb stb;
    ASSERT_TRUE(stb.pty.Ok());
    const Bytes image = MakeLoaderImage({300, 1000, 40});
    home.WriteWorkFile("boot.sdl", image);
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--port", stb.pty.SlavePath(), "--file", "boot.sdl"}, &why))
        << why;

    stb.Send("STB boot loader v1\r\n");
    stb.Send(Bytes{0x02, 0x01, 0x03});
    EXPECT_EQ(Hex(stb.pty.Read(4)), "02 01 0A 03 ");

    const time_t before = std::time(nullptr);
    stb.Send(Bytes{0x02, 0x03, 0x03});
    const Bytes timeReply = stb.pty.Read(8);
    ExpectTimeReply(timeReply, before, std::time(nullptr));

    // Offsets and lengths whose bytes are STX and ETX, and the image's last bytes.
    const struct {
        uint32_t offset;
        uint16_t length;
    } requests[] = {{0, 5}, {0x0203, 0x0302}, {5, 300}, {uint32_t(image.size() - 42), 42}};
    for (const auto& r : requests) {
        stb.Send(DataRequest(r.offset, r.length));
        EXPECT_EQ(Hex(stb.pty.Read(r.length)), Hex(Slice(image, r.offset, r.length)))
            << "offset " << r.offset << " length " << r.length;
    }
    stb.Send("Loader running\r\n");

    ASSERT_TRUE(cli.WaitForOut("Loader running")) << cli.Transcript();
    const std::string& out = cli.Out();
    EXPECT_NE(out.find("STB boot loader v1\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n<<STB_START>>"), std::string::npos);
    EXPECT_NE(out.find("\r\n<<TIME_REQUEST>>"), std::string::npos);
    EXPECT_NE(out.find("<<DATA_REQUEST>> off = 515;len=770"), std::string::npos);
    EXPECT_LT(out.find("<<STB_START>>"), out.find("<<TIME_REQUEST>>"));

    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_EQ(Hex(ReadBytes(home.Work() + "/dvkovadbg.bin")), Hex(stb.sent));
    EXPECT_TRUE(stb.pty.ReadAvailable().empty()) << "nothing more went to the STB";
}

TEST(CliSerial, HandsOutRecordsWithTheirChecksumUntilTheListRunsOut) {
    TempHome home;
    Stb stb;
    ASSERT_TRUE(stb.pty.Ok());
    home.WriteWorkFile("list.ser", ToBytes("1000001,7\n1000002,8\n"));
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(
        cli, home, {"--mode", "serial", "--file", "list.ser", "--port", stb.pty.SlavePath()}, &why))
        << why;

    const uint32_t records[][2] = {{1000001, 7}, {1000002, 8}};
    for (const auto& record : records) {
        stb.Send(Bytes{0x02, 0x01, 0x03});
        EXPECT_EQ(Hex(stb.pty.Read(4)), "02 01 33 03 ");
        stb.Send(Bytes{0x02, 0x34, 0x03});
        EXPECT_EQ(Hex(stb.pty.Read(13)), Hex(SerialReply(record[0], record[1])));
    }
    ASSERT_TRUE(cli.WaitForOut("<<KOVA_SER_DATA>>\r\n<<KOVA_SER_START>>")) << cli.Transcript();

    // Nobody at a terminal can name another list: the program says why and
    // ends, and the STB is not acknowledged.
    stb.Send(Bytes{0x02, 0x01, 0x03});
    EXPECT_EQ(cli.WaitForExit(), 2) << cli.Transcript();
    EXPECT_NE(cli.Err().find(
                  "dvkova-cli: cannot use serial-number list 'list.ser': all 2 records issued"),
              std::string::npos)
        << cli.Err();
    EXPECT_NE(cli.Out().find("\r\n<<NO SERIAL NUMBER>> list.ser: all 2 records issued"),
              std::string::npos)
        << cli.Out();
    EXPECT_TRUE(stb.pty.ReadAvailable().empty()) << "no acknowledgement without a record";
    EXPECT_EQ(Hex(ReadBytes(home.Work() + "/dvkovadbg.bin")), Hex(stb.sent));
}

// The station's program is killed (a crash, a power cut) after handing out a
// record and started again on the same list: the next STB gets the next
// record, and the station's ledger names both with the port.
TEST(CliSerial, AProgramKilledAndStartedAgainGoesOnWithTheNextRecord) {
    TempHome home;
    Stb stb;
    ASSERT_TRUE(stb.pty.Ok());
    home.WriteWorkFile("list.ser", ToBytes("1000001,7\n1000002,8\n1000003,9\n"));
    const uint32_t records[][2] = {{1000001, 7}, {1000002, 8}};
    for (const auto& record : records) {
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCli(
            cli, home, {"--mode", "serial", "--file", "list.ser", "--port", stb.pty.SlavePath()},
            &why))
            << why;
        stb.Send(Bytes{0x02, 0x01, 0x03});
        EXPECT_EQ(Hex(stb.pty.Read(4)), "02 01 33 03 ");
        stb.Send(Bytes{0x02, 0x34, 0x03});
        EXPECT_EQ(Hex(stb.pty.Read(13)), Hex(SerialReply(record[0], record[1])));
        ASSERT_TRUE(cli.WaitForOut("<<KOVA_SER_DATA>>")) << cli.Transcript();
        EXPECT_NE(cli.Out().find("\r\n<<SERIAL LEDGER>> records issued are kept in " +
                                 home.ConfigHome() + "/dvkova/issued.ledger"),
                  std::string::npos)
            << cli.Out();
        cli.Signal(SIGKILL);
        EXPECT_EQ(cli.WaitForExit(), 128 + SIGKILL);
    }
    const Bytes ledger = ReadBytes(home.ConfigHome() + "/dvkova/issued.ledger");
    const std::string text(ledger.begin(), ledger.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.rfind("1000001,7\t", 0), 0u) << text;
    EXPECT_NE(text.find("\t" + stb.pty.SlavePath() + "\tlist.ser\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1000002,8\t"), std::string::npos) << text;
}

TEST(CliSerial, EraseModeAcknowledgesWithTheEraseKeyAndSendsEraseData) {
    TempHome home;
    Stb stb;
    ASSERT_TRUE(stb.pty.Ok());
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--mode", "erase", "--port", stb.pty.SlavePath()}, &why))
        << why;

    stb.Send(Bytes{0x02, 0x01, 0x03});
    EXPECT_EQ(Hex(stb.pty.Read(4)), "02 01 43 03 ");
    stb.Send(Bytes{0x02, 0x44, 0x03});
    const Bytes erase = stb.pty.Read(13);
    ASSERT_EQ(erase.size(), 13u) << Hex(erase);
    EXPECT_EQ(erase[0], 0x02);
    EXPECT_EQ(erase[1], 0x45);
    EXPECT_EQ(erase[5], 0x03);
    ASSERT_TRUE(cli.WaitForOut("<<KOVA_ERASE_KEY>>\r\n<<KOVA_ERASE_DATA>>")) << cli.Transcript();

    cli.Signal(SIGINT);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
}

// SIGHUP is what a dropped SSH session sends: it stops like the others, and
// the line is free for the next start.
TEST(CliStop, EachStopSignalStopsInOrderKeepsEveryByteAndFreesTheLine) {
    const struct {
        int signal;
        const char* name;
    } stops[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : stops) {
        SCOPED_TRACE(name);
        TempHome home;
        Stb stb;
        ASSERT_TRUE(stb.pty.Ok());
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCli(cli, home,
                             {"--port", stb.pty.SlavePath(), "--capture", "../session.bin"}, &why))
            << why;
        // Console text and a frame that never ends: the engine drops it once
        // the line has been quiet, but the capture file keeps it.
        stb.Send("line one\r\nline two\r\n");
        stb.Send(Bytes{0x02, 0x02, 0x10});
        ASSERT_TRUE(cli.WaitForOut("line two\r\n")) << cli.Transcript();
        ASSERT_TRUE(cli.WaitForOut("<<NO ANSWER>>")) << cli.Transcript();

        cli.Signal(signal);
        EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
        EXPECT_EQ(cli.Out().back(), '\n') << "the last trace line is ended at the stop";
        EXPECT_EQ(Hex(ReadBytes(home.Root() + "/session.bin")), Hex(stb.sent));
        EXPECT_TRUE(stb.pty.ReadAvailable().empty()) << "nothing goes to the STB at a stop";

        // A program that dies leaves the device's exclusive flag set, which
        // keeps every later open out (root excepted).
        int exclusive = -1;
        ASSERT_EQ(ioctl(stb.pty.Slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ChildProcess next;
        ASSERT_TRUE(StartCli(next, home, {"--port", stb.pty.SlavePath()}, &why)) << why;
        next.Signal(SIGTERM);
        EXPECT_EQ(next.WaitForExit(), 0) << next.Transcript();
    }
}
