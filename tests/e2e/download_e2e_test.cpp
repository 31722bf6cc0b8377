// Download mode end to end: the simulated STB boots from the engine over a
// pseudo-terminal, with and without misbehaviour on the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <ostream>

#include "link/image/SegmentTable.h"
#include "sim_run.h"
#include "support/WaitFor.h"
#include "terminal/TerminalModel.h"
#include "view_text.h"

namespace {

const char kConsole[] = "Boot ROM 7.31 (e2e)\r\n";
const char kConsoleArg[] = "Boot ROM 7.31 (e2e)\\r\\n";

// What every whole boot ends with: the simulator's checks passed and what
// the engine captured is exactly what the STB sent.
void ExpectIntactBoot(SimRun& run, int status) {
    EXPECT_EQ(status, 0) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: image intact")) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: done ok")) << run.SimOutput();
    const Bytes sent = run.Sent();
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(run.Capture(), sent) << "the capture file holds every byte the STB sent";
    EXPECT_TRUE(run.PortClosedByItself()) << "the port noticed that the STB's line went away";
}

// The view as it would be without the line naming the image after each
// start frame; expectStarts: how many such lines there must be.
std::string WithoutImageLines(SimRun& run, const std::string& view, size_t expectStarts = 1) {
    const ImageIdentity& image = run.Link().LoadedImage().Identity();
    const std::string line = "\r\n<<IMAGE>> " + image.name + ", " + std::to_string(image.size) +
                             " bytes, " + std::to_string(run.Link().SegmentCount) +
                             " segments, sha256 " + image.sha256.substr(0, 12);
    std::string rest = view;
    size_t found = 0;
    for (size_t at = rest.find(line); at != std::string::npos; at = rest.find(line, at)) {
        rest.erase(at, line.size());
        ++found;
    }
    EXPECT_EQ(found, expectStarts) << "each start frame names its image: " << line;
    return rest;
}

// The view holds the STB's text once, in order, and one trace line per frame.
void ExpectViewOfEveryFrame(SimRun& run, const std::string& view) {
    bool portLost = false;
    const std::string shown = WithoutPortLost(WithoutImageLines(run, view), &portLost);
    EXPECT_TRUE(portLost) << "the view tells that the line went away";
    const auto expected = ExpectedView(run.Sent(), kLinkModeDownload, false);
    ASSERT_TRUE(expected.has_value()) << "the STB sent only whole frames";
    EXPECT_EQ(shown, *expected);
}

// The trace line names the request; console text may follow it on its row.
bool ShowsRequest(const TraceLine& line, const SimRequest& request) {
    const std::string shown = "<<" + line.name + ">>" + line.rest;
    const std::string want = DataRequestTrace(request.offset, request.length);
    return shown.rfind(want, 0) == 0 &&
           (shown.size() == want.size() ||
            std::isdigit(static_cast<unsigned char>(shown[want.size()])) == 0);
}

class Boot : public ::testing::TestWithParam<bool> {};

TEST_P(Boot, WholeImageArrivesAndEveryStepIsShownOnce) {
    RecordingView view;
    SimRun run(view);
    std::vector<std::string> imageArgs = {"--blocks", "6"};
    if (GetParam()) {
        imageArgs.push_back("--short-fields");
    }
    const std::string image = run.MakeImage("boot.sdl", imageArgs);
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--expect", image, "--verbose", "--console", kConsoleArg}));
    const int status = run.Finish();
    ExpectIntactBoot(run, status);
    EXPECT_TRUE(run.Sim().HasLine("stbsim: start ack")) << run.SimOutput();
    EXPECT_EQ(run.Sim().CountLinesStarting("stbsim: time ok "), 1) << run.SimOutput();
    EXPECT_TRUE(run.Rig().prompt.Requests().empty()) << "the image opened: no file was asked for";

    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, kConsole), 1u) << "console text is shown once";
    EXPECT_EQ(CountOf(text, "loading block "), 6u);

    // <<STB_START>>, <<TIME_REQUEST>>, then one data request per field, in
    // the order the STB asked, at increasing offsets.
    const std::vector<SimRequest> asked = SimRequests(run.Sim().Lines());
    ASSERT_EQ(asked.size(), GetParam() ? 3u + 3 * 7 + 3 * 4 : 3u + 6 * 4) << run.SimOutput();
    // The engine's segment table and the STB's walk through the image agree,
    // and the engine saw every segment asked for.
    EXPECT_EQ(run.Link().SegmentCount, asked.size());
    EXPECT_EQ(run.Link().RequestCount, asked.size());
    EXPECT_EQ(run.Link().DownloadState(), 0);
    const std::vector<TraceLine> traces = TraceLines(WithoutImageLines(run, text));
    ASSERT_EQ(traces.size(), asked.size() + 3) << text;
    EXPECT_EQ(traces[0].name, "STB_START");
    EXPECT_EQ(traces[1].name, "TIME_REQUEST");
    uint32_t nextOffset = 0;
    for (size_t k = 0; k < asked.size(); ++k) {
        EXPECT_TRUE(ShowsRequest(traces[2 + k], asked[k]))
            << "trace " << k << ": <<" << traces[2 + k].name << ">>" << traces[2 + k].rest;
        EXPECT_EQ(asked[k].offset, nextOffset) << "fields are fetched in file order";
        nextOffset = asked[k].offset + asked[k].length;
    }
    EXPECT_EQ(traces.back().name, "PORT LOST");
    ExpectViewOfEveryFrame(run, text);
}

INSTANTIATE_TEST_SUITE_P(Image, Boot, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "WithShortFields" : "WithoutShortFields");
});

// Frames that arrive in pieces, slowly or quickly, are whole frames still:
// bytes on their way are no damage.
struct LineCase {
    const char* name;
    std::vector<std::string> imageArgs;
    std::vector<std::string> simArgs;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class SlowOrSplitLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SlowOrSplitLine, FramesInPiecesAreAnsweredOnceAndTheImageArrives) {
    RecordingView view;
    SimRun run(view);
    const std::string image = run.MakeImage("line.sdl", GetParam().imageArgs);
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    std::vector<std::string> args = {"--expect", image};
    args.insert(args.end(), GetParam().simArgs.begin(), GetParam().simArgs.end());
    ASSERT_NO_FATAL_FAILURE(run.Start(args));
    ExpectIntactBoot(run, run.Finish());
    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "<<Error Handle>>"), 0u) << text;
    EXPECT_EQ(CountOf(text, "<<STB_START>>"), 1u) << text;
    ExpectViewOfEveryFrame(run, text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowOrSplitLine,
    ::testing::Values(
        // A header and one small block: about 90 bytes, each 91 ms apart.
        LineCase{"ByteByByteAt110",
                 {"--blocks", "1", "--data-size", "1"},
                 {"--pace", "110", "--split-bytes", "--console", "boot\\r\\n"}},
        LineCase{
            "CutAt115200", {"--blocks", "8", "--short-fields"}, {"--pace", "115200", "--split"}}),
    [](const auto& param) { return std::string(param.param.name); });

// A data request whose ETX is wrong is damaged as soon as its ninth byte is
// in; the recovery sends the field the STB was fetching, the STB drops it and
// asks again, and the image still arrives whole.
TEST(DamagedFrame, RecoverySendsTheNextFieldAndTheBootGoesOn) {
    RecordingView view;
    SimRun run(view);
    const std::string image = run.MakeImage("damage.sdl", {"--blocks", "4"});
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    // Request 6 is the first block's data body: 16 bytes at offset 22.
    ASSERT_NO_FATAL_FAILURE(run.Start({"--expect", image, "--verbose", "--damage", "6"}));
    ExpectIntactBoot(run, run.Finish());
    ASSERT_TRUE(run.Sim().HasLine("stbsim: damaged request 6 offset 22 length 16"))
        << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: discarded 16 bytes after the damaged request"))
        << "the recovery sent exactly the field asked for:\n"
        << run.SimOutput();

    const std::string text = view.Text();
    const std::vector<std::string> names = TraceNames(text);
    EXPECT_EQ(CountOf(text, "\r\n<<Error Handle>>"), 1u) << text;
    EXPECT_EQ(CountOf(text, "\r\n<<SELF DATA OFF>> off = 22;len=16"), 1u) << text;
    // The recovery comes between the request before and the one asked again.
    const size_t recovery = text.find("<<Error Handle>>");
    EXPECT_LT(text.find(DataRequestTrace(20, 2)), recovery);
    EXPECT_GT(text.find(DataRequestTrace(22, 16)), recovery);
    EXPECT_EQ(CountOf(text, DataRequestTrace(22, 16)), 1u) << "the damaged request is not answered";
    EXPECT_EQ(static_cast<size_t>(std::count(names.begin(), names.end(), "DATA_REQUEST")),
              SimRequests(run.Sim().Lines()).size());
}

// Noise between frames is console text: shown, never taken for a frame.
TEST(NoisyLine, NoiseIsShownAndTheImageArrives) {
    RecordingView view;
    SimRun run(view);
    const std::string image = run.MakeImage("noise.sdl", {"--blocks", "5", "--short-fields"});
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    ASSERT_NO_FATAL_FAILURE(
        run.Start({"--expect", image, "--noise", "--seed", "7", "--console", kConsoleArg}));
    ExpectIntactBoot(run, run.Finish());

    const auto console = TextOf(run.Sent(), kLinkModeDownload);
    ASSERT_TRUE(console.has_value());
    std::string known = kConsole;
    for (int block = 1; block <= 5; ++block) {
        known += "loading block " + std::to_string(block) + "\r\n";
    }
    ASSERT_GT(console->size(), known.size()) << "the STB sent noise";
    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "<<Error Handle>>"), 0u) << text;
    ExpectViewOfEveryFrame(run, text); // every noise byte in its place
}

// An STX and an 'x' (console noise, or a frame whose command byte was hit)
// before every piece of console text and every frame. Each such STX is noise
// once the bytes behind it show it, so the text is shown as it comes, every
// frame is answered, and nothing is recovered.
TEST(StrayStx, TextAndFramesBehindStrayStxBytesAreShownAndAnswered) {
    RecordingView view;
    SimRun run(view);
    const std::string image = run.MakeImage("stray.sdl", {"--blocks", "4"});
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--expect", image, "--verbose", "--stray-stx", "--console",
                                       kConsoleArg, "--timeout", "10"}));
    ExpectIntactBoot(run, run.Finish());
    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "<<Error Handle>>"), 0u) << text;
    EXPECT_EQ(CountOf(text, "<<STB_START>>"), 1u) << text;
    EXPECT_EQ(CountOf(text, std::string("x") + kConsole), 1u) << text;
    for (int block = 1; block <= 4; ++block) {
        EXPECT_EQ(CountOf(text, "xloading block " + std::to_string(block) + "\r\n"), 1u) << text;
    }
    EXPECT_EQ(CountOf(text, "\r\n<<DATA_REQUEST>>"), SimRequests(run.Sim().Lines()).size());
}

// A boot loader that prints a progress dot 1.5 to 3 ms before every request:
// every dot is shown and every request right behind one is answered. How
// fast is measured in bench/ (the after-console figure), not here.
TEST(ProgressDots, ARequestRightAfterConsoleTextIsAnswered) {
    RecordingView view;
    SimRun run(view);
    const std::string image = run.MakeImage("dots.sdl", {"--blocks", "3"});
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    ASSERT_NO_FATAL_FAILURE(
        run.Start({"--expect", image, "--verbose", "--dot", "--console", kConsoleArg}));
    ExpectIntactBoot(run, run.Finish());
    const std::string text = view.Text();
    // One dot before the time request and one before every data request.
    EXPECT_EQ(CountOf(WithoutImageLines(run, text), "."),
              CountOf(kConsole, ".") + SimRequests(run.Sim().Lines()).size() + 1)
        << text;
    ExpectViewOfEveryFrame(run, text);
}

// A loader image cut short inside a field. The start frame is answered and
// the cut is said; every whole field is served as the STB asks for it; the
// field the cut runs through is refused by name instead of being made up.
// The STB is left waiting for it: nothing crashes, and the
// capture holds everything the STB sent.
struct CutCase {
    const char* name;
    uint32_t field;  // the cut lies one byte into this field
    uint16_t length; // which is this long
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class TruncatedImage : public ::testing::TestWithParam<CutCase> {};

TEST_P(TruncatedImage, WholeFieldsAreServedAndTheCutFieldIsRefused) {
    RecordingView view;
    SimRun run(view);
    // Blocks of four fields: tag, 2-byte length, 16-byte body, trailer.
    const std::string whole = run.MakeImage("whole.sdl", {"--blocks", "6", "--data-size", "16"});
    ASSERT_FALSE(whole.empty());
    const Bytes image = ReadBytes(whole);
    SegmentEntry table[kSegmentTableSize];
    uint32_t fields = 0;
    ASSERT_EQ(BuildSegmentTable(image.data(), static_cast<uint32_t>(image.size()), table, &fields),
              1);
    const uint32_t k = GetParam().field;
    ASSERT_LT(k, fields);
    ASSERT_EQ(table[k].length, GetParam().length);
    const uint32_t cut = table[k].offset + 1;
    const std::string truncated = run.Dir().File("cut.sdl");
    WriteBytes(truncated, Bytes(image.begin(), image.begin() + cut));

    // The STB knows the whole image's size and walks its fields as they come.
    run.Link().SetImagePath(truncated);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--image-size", std::to_string(image.size()), "--verbose"}));
    const std::string refused =
        "<<OUT OF IMAGE>> DATA_REQUEST off = " + std::to_string(table[k].offset) +
        ";len=" + std::to_string(table[k].length) + ";image=" + std::to_string(cut) +
        " bytes; nothing sent";
    EXPECT_TRUE(WaitFor([&] { return view.Text().find(refused) != std::string::npos; },
                        std::chrono::seconds(30)))
        << view.Text();
    run.Sim().Signal(SIGTERM); // it would wait for the field until its time-out
    EXPECT_EQ(run.Finish(), 1) << run.SimOutput();

    const std::string text = view.Text();
    EXPECT_EQ(CountOf(text, "\r\n<<IMAGE TRUNCATED>> the image ends inside a field after " +
                                std::to_string(k) + " fields"),
              1u)
        << text;
    EXPECT_EQ(run.Link().SegmentCount, k);
    // The STB asks for a field only once the one before has arrived.
    const std::vector<SimRequest> asked = SimRequests(run.Sim().Lines());
    ASSERT_EQ(asked.size(), k + 1) << run.SimOutput();
    EXPECT_EQ(asked.back(), (SimRequest{table[k].offset, table[k].length}));
    EXPECT_EQ(CountOf(text, "\r\n<<DATA_REQUEST>>"), k)
        << "the refused one is named once: " << text;
    EXPECT_EQ(CountOf(text, "<<OUT OF IMAGE>>"), 1u) << text;
    EXPECT_EQ(run.Capture(), run.Sent());
    EXPECT_TRUE(run.PortClosedByItself());
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedImage,
                         ::testing::Values(CutCase{"InsideABlocksLength", 12, 2},
                                           CutCase{"InsideADataBody", 13, 16}),
                         [](const auto& param) { return std::string(param.param.name); });

// What the technician sees: the grid's bottom rows hold the last trace lines.
TEST(TechnicianView, BottomRowsShowTheLastRequestsAndTheLostLine) {
    CTerminalModel model;
    model.WriteStartScreen();
    SimRun run(model);
    const std::string image = run.MakeImage("grid.sdl", {"--blocks", "3"});
    ASSERT_FALSE(image.empty());
    run.Link().SetImagePath(image);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--expect", image, "--verbose"}));
    ExpectIntactBoot(run, run.Finish());

    const std::vector<SimRequest> asked = SimRequests(run.Sim().Lines());
    ASSERT_GE(asked.size(), 4u) << run.SimOutput();
    // The last block's four fields, one row each, then the line lost at the
    // bottom (it may wrap onto a second row).
    int lost = CTerminalModel::kRows - 1;
    while (lost > 0 && model.Row(lost).rfind("<<PORT LOST>>", 0) != 0) {
        --lost;
    }
    ASSERT_GE(lost, CTerminalModel::kRows - 2) << model.Row(CTerminalModel::kRows - 1);
    for (int k = 0; k < 4; ++k) {
        const SimRequest& request = asked[asked.size() - 4 + static_cast<size_t>(k)];
        std::string row = DataRequestTrace(request.offset, request.length);
        row.resize(CTerminalModel::kCols, ' ');
        EXPECT_EQ(model.Row(lost - 4 + k), row) << "row " << lost - 4 + k;
    }
    EXPECT_EQ(model.Row(lost - 5), std::string(CTerminalModel::kCols, ' '))
        << "the console line's own CR LF, then the trace line's";
    EXPECT_EQ(model.Row(lost - 6).rfind("loading block 3", 0), 0u)
        << "console text after a trace line starts a row of its own: " << model.Row(lost - 6);
    std::string request =
        DataRequestTrace(asked[asked.size() - 5].offset, asked[asked.size() - 5].length);
    request.resize(CTerminalModel::kCols, ' ');
    EXPECT_EQ(model.Row(lost - 7), request) << "the trace line keeps its row whole";
}

} // namespace
