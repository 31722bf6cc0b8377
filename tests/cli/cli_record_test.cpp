// What dvkova-cli keeps of the boxes it serves: a line per box in the report
// (the default one in the working directory, or --report), and with --log
// the decoded protocol log; both checked after real boots over a pty.

#include <csignal>
#include <gtest/gtest.h>
#include <regex>

#include "CliHarness.h"
#include "support/Bytes.h"

namespace {

// 8 segments: header (2), its bytes (3), then per block tag (3), body, trailer (2).
const Bytes kImage = MakeLoaderImage({0x100, 0x80});

Bytes DataRequest(uint32_t offset, uint16_t length) {
    return DataRequestFrame(offset, length);
}

std::string Text(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find(end, at);
        stop = stop == std::string::npos ? text.size() : stop;
        lines.push_back(text.substr(at, stop - at));
        at = stop + end.size();
    }
    return lines;
}

// A report line without quoted fields, split at its commas.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) {
        fields.push_back(line.substr(at, comma - at));
    }
    fields.push_back(line.substr(at));
    return fields;
}

// The STB's part of a boot: start, time, then the given requests, each answer read whole.
void Boot(PtyPair& stb, const std::vector<std::pair<uint32_t, uint16_t>>& requests) {
    stb.Write("U-Boot 2011.12\r\n");
    stb.Write(Bytes{0x02, 0x01, 0x03});
    ASSERT_EQ(Hex(stb.Read(4)), "02 01 0A 03 ");
    stb.Write(Bytes{0x02, 0x03, 0x03});
    ASSERT_EQ(stb.Read(8).size(), 8u);
    for (const auto& [offset, length] : requests) {
        stb.Write(DataRequest(offset, length));
        ASSERT_EQ(Hex(stb.Read(length)),
                  Hex(Bytes(kImage.begin() + offset, kImage.begin() + offset + length)));
    }
}

void ExpectBox(const std::string& line, const std::string& device, const std::string& asked,
               const std::string& bytes, const std::string& ended) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 13u) << line;
    EXPECT_TRUE(std::regex_match(f[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << line;
    EXPECT_FALSE(f[1].empty()) << line;
    EXPECT_EQ(f[2], device) << line;
    EXPECT_EQ(f[3], "download") << line;
    EXPECT_EQ(f[7], asked) << line;
    EXPECT_EQ(f[9], bytes) << line;
    EXPECT_EQ(f[11], ended) << line;
    EXPECT_TRUE(std::regex_match(f[12], std::regex(R"(\d+\.\d{3})"))) << line;
}

} // namespace

TEST(CliRecord, AReportLinePerBoxAndADecodedLogOfTheLine) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    home.WriteWorkFile("boot.sdl", kImage);
    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home,
                         {"--port", stb.SlavePath(), "--file", "boot.sdl", "--report", "boxes.csv",
                          "--log", "line.log"},
                         &why))
        << why;
    Boot(stb, {{8, 0x100}, {269, 0x80}});
    Boot(stb, {{8, 0x100}}); // the next box, cut short by the signal
    cli.Signal(SIGTERM);
    ASSERT_EQ(cli.WaitForExit(), 0) << cli.Transcript();

    const std::vector<std::string> report = Lines(Text(home.Work() + "/boxes.csv"), "\r\n");
    ASSERT_EQ(report.size(), 3u) << Text(home.Work() + "/boxes.csv");
    EXPECT_EQ(report[0], "date,port,device,mode,image,size,sha256,segments asked,"
                         "segments in table,bytes served,serial record,ended,duration (s)");
    ExpectBox(report[1], stb.SlavePath(), "2", "384", "stopped after 2 segments");
    ExpectBox(report[2], stb.SlavePath(), "1", "256", "stopped after 1 segment");

    const std::string log = Text(home.Work() + "/line.log");
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} )";
    for (const char* line :
         {"-- protocol log opened", "-- port opened .+", "<- \"U-Boot 2011.12\\\\r\\\\n\"",
          "<- STB start", "-> ack 02 01 0A 03", "<- time request", "-> time 02 03 .+",
          "<- data request off=8 len=256", "-> 256 image bytes", "<- data request off=269 len=128",
          "-> 128 image bytes"}) {
        EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + stamp + line + "\n")))
            << line << "\n"
            << log;
    }
    EXPECT_TRUE(Text(home.Work() + "/dvkova-report.csv").empty())
        << "--report replaces the default";
}

// The default report in the working directory: a box whose port went away
// is written at once; a second run adds to it under the same header.
TEST(CliRecord, TheDefaultReportKeepsBoxesAcrossRunsAndAPortLost) {
    TempHome home;
    home.WriteWorkFile("boot.sdl", kImage);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PtyPair stb;
        ASSERT_TRUE(stb.Ok());
        ChildProcess cli;
        std::string why;
        ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath(), "--file", "boot.sdl"}, &why))
            << why;
        Boot(stb, {{8, 0x100}});
        stb.CloseMaster(); // the adapter is pulled
        EXPECT_EQ(cli.WaitForExit(), 1) << cli.Transcript();
        const std::vector<std::string> report =
            Lines(Text(home.Work() + "/dvkova-report.csv"), "\r\n");
        ASSERT_EQ(report.size(), 2u + run) << cli.Transcript();
        EXPECT_EQ(report[0].rfind("date,port,", 0), 0u);
        ExpectBox(report.back(), stb.SlavePath(), "1", "256", "port lost after 1 segment");
    }
}

// A report that cannot be written is said and the box served all the same;
// a log that cannot be written ends the run before the port is opened.
TEST(CliRecord, AnUnusableReportIsSaidAndAnUnusableLogRefused) {
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    home.WriteWorkFile("boot.sdl", kImage);
    ChildProcess refused;
    ASSERT_TRUE(refused.Start(home.Child(
        DVKOVA_CLI_PATH, {"--port", stb.SlavePath(), "--file", "boot.sdl", "--log", "boot.sdl"})));
    EXPECT_EQ(refused.WaitForExit(), 2) << refused.Transcript();
    EXPECT_NE(refused.Err().find("dvkova-cli: cannot write the protocol log 'boot.sdl': it is the "
                                 "loader image (boot.sdl)"),
              std::string::npos)
        << refused.Err();
    EXPECT_EQ(ReadBytes(home.Work() + "/boot.sdl"), kImage);

    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home,
                         {"--port", stb.SlavePath(), "--file", "boot.sdl", "--report", home.Root()},
                         &why))
        << why;
    EXPECT_NE(cli.Err().find("dvkova-cli: cannot write the report '" + home.Root() +
                             "': a directory, not a regular file"),
              std::string::npos)
        << cli.Err();
    Boot(stb, {{8, 0x100}});
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
    EXPECT_NE(cli.Out().find("<<REPORT FILE ERROR>> " + home.Root()), std::string::npos)
        << cli.Out();
}
