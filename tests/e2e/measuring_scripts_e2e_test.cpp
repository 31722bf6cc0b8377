// The simulator's measuring scripts against the engine: each runs to its end,
// what the STB sends arrives whole, and every request is answered.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim_run.h"
#include "view_text.h"

namespace {

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(MeasuringScripts, TimingGetsEveryReplyAndReportsItsFigures) {
    RecordingView view;
    SimRun run(view);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--mode", "timing", "--requests", "50"}));
    EXPECT_EQ(run.Finish(), 0) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLineStarting("stbsim: timing 50 replies median ")) << run.SimOutput();
    EXPECT_EQ(CountOf(view.Text(), "<<TIME_REQUEST>>"), 50u);
    EXPECT_EQ(run.Capture(), run.Sent());
}

TEST(MeasuringScripts, FloodTextArrivesWholeInTheViewAndTheCapture) {
    RecordingView view;
    SimRun run(view);
    // The STB stays on the line a moment after its last byte: the kernel
    // discards what the PC has not read yet when a pty's far end closes.
    ASSERT_NO_FATAL_FAILURE(run.Start({"--mode", "flood", "--seconds", "0.6", "--rate", "200000",
                                       "--chunk-us", "500", "--linger", "0.3"}));
    EXPECT_EQ(run.Finish(), 0) << run.SimOutput();
    const std::string prefix = "stbsim: flood sent ";
    size_t reported = 0;
    for (const std::string& line : run.Sim().Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            reported = std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    const Bytes sent = run.Sent();
    EXPECT_GT(reported, 0u) << run.SimOutput();
    EXPECT_EQ(sent.size(), reported);
    EXPECT_EQ(run.Capture().size(), sent.size()) << run.SimOutput();
    EXPECT_EQ(run.Capture(), sent);
    bool portLost = false;
    EXPECT_EQ(WithoutPortLost(view.Text(), &portLost), std::string(sent.begin(), sent.end()));
}

TEST(MeasuringScripts, SilentSendsNothing) {
    RecordingView view;
    SimRun run(view);
    ASSERT_NO_FATAL_FAILURE(run.Start({"--mode", "silent", "--seconds", "0.3"}));
    EXPECT_EQ(run.Finish(), 0) << run.SimOutput();
    EXPECT_TRUE(run.Sim().HasLine("stbsim: silent for 300 ms")) << run.SimOutput();
    EXPECT_TRUE(run.Capture().empty());
}

} // namespace
