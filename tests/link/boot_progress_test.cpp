// The boot's progress as the engine serves it: counted from the start frame,
// timed by a clock the test turns, ended at the end of the table or cut off
// when the port goes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "link/records/BootProgress.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Phase = BootProgressState::Phase;

Bytes DataRequest(uint32_t length, uint32_t offset) {
    return DataRequestFrame(offset, length);
}

class BootProgressTest : public EngineTest {
protected:
    void SetUp() override {
        UseImage();
        link.SetClock([this] { return now; });
        link.AddEventListener(&progress);
        progress.SetChangeHandler([this](const BootProgressState& s) { told.push_back(s); });
    }
    void Arrive(const Bytes& bytes) { ASSERT_EQ(Pass(bytes), bytes.size()); }
    void AskSegment(uint32_t k) {
        Arrive(DataRequest(link.SegmentTable[k].length, link.SegmentTable[k].offset));
    }

    CBootProgress::Clock::time_point now{std::chrono::seconds(1000)};
    CBootProgress progress{[this] { return now; }};
    std::vector<BootProgressState> told;
};

TEST_F(BootProgressTest, CountsFromTheStartFrameToTheEndOfTheTable) {
    EXPECT_EQ(progress.Line(), "");
    Arrive({0x02, 0x01, 0x03});
    BootProgressState s = progress.State();
    EXPECT_EQ(s.phase, Phase::Running);
    EXPECT_EQ(s.imageName, "boot.sdl");
    EXPECT_EQ(s.segments, link.SegmentCount);
    EXPECT_EQ(s.imageSize, kImage.size());

    // Half the segments after 2 s, a time request in between counting nothing.
    now += 1s;
    Arrive({0x02, 0x03, 0x03});
    const uint32_t half = link.SegmentCount / 2;
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < half; ++k) {
        AskSegment(k);
        bytes += link.SegmentTable[k].length;
    }
    now += 1s;
    s = progress.State();
    EXPECT_EQ(s.segmentsAsked, half);
    EXPECT_EQ(s.bytesServed, bytes);
    EXPECT_EQ(s.Percent(), bytes * 100 / kImage.size());
    EXPECT_EQ(s.elapsed, 2s);
    EXPECT_EQ(progress.Line(), "Boot: " + std::to_string(half) + "/" +
                                   std::to_string(link.SegmentCount) + " segments, " +
                                   std::to_string(s.Percent()) + " %, " +
                                   std::to_string(bytes / 2) + " B/s, 2.0 s");

    for (uint32_t k = half; k < link.SegmentCount; ++k) {
        AskSegment(k);
    }
    now += 5s; // a finished boot keeps its own time
    s = progress.State();
    EXPECT_EQ(s.phase, Phase::Done);
    EXPECT_EQ(s.bytesServed, kImage.size());
    EXPECT_EQ(s.Percent(), 100u);
    EXPECT_EQ(s.elapsed, 2s);
    EXPECT_EQ(progress.Line(), "Boot done: all " + std::to_string(link.SegmentCount) +
                                   " segments asked in 2.0 s, 12 B/s");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().phase, Phase::Done);
}

// The time and speed are the line's: a file dialog before the start
// acknowledgement (14 s of choosing) is not counted.
TEST_F(BootProgressTest, TimeSpentChoosingTheFileIsNotTheBoots) {
    link.SetImagePath(dir.File("missing.sdl"));
    prompt.script = {dir.WriteFile("chosen.sdl", kImage)};
    prompt.whileAsked = [this] { now += 14s; };
    Arrive({0x02, 0x01, 0x03});
    ASSERT_EQ(prompt.requests.size(), 1u);
    for (uint32_t k = 0; k < link.SegmentCount; ++k) {
        AskSegment(k);
    }
    now += 2s;
    const BootProgressState s = progress.State();
    EXPECT_EQ(s.phase, Phase::Done);
    EXPECT_EQ(s.elapsed, 0s);
    EXPECT_EQ(progress.Line(), "Boot done: all " + std::to_string(link.SegmentCount) +
                                   " segments asked in 0.0 s, 0 B/s");
}

// A port that goes away in the middle cuts the boot off where it was; the
// next start frame begins a new count.
TEST_F(BootProgressTest, ALostPortCutsTheBootOffAndTheNextStartBeginsAgain) {
    Arrive({0x02, 0x01, 0x03});
    AskSegment(0);
    now += 3s;
    progress.OnPortEvent(PortEventKind::Lost, "the device went away");
    now += 10s;
    BootProgressState s = progress.State();
    EXPECT_EQ(s.phase, Phase::CutOff);
    EXPECT_EQ(s.segmentsAsked, 1u);
    EXPECT_EQ(s.elapsed, 3s);
    EXPECT_EQ(progress.Line().rfind("Boot cut off: 1/", 0), 0u) << progress.Line();

    Arrive({0x02, 0x01, 0x03});
    s = progress.State();
    EXPECT_EQ(s.phase, Phase::Running);
    EXPECT_EQ(s.segmentsAsked, 0u);
    EXPECT_EQ(s.bytesServed, 0u);
    EXPECT_EQ(s.elapsed, 0s);
}

// The recovery after a time request serves the next segment unasked: its
// bytes count, but only the STB's own requests reach the end of the table.
// A write the port cut short counts only what it took.
TEST_F(BootProgressTest, UnaskedAndShortWritesCountWhatReachedTheLine) {
    Arrive({0x02, 0x01, 0x03});
    Arrive({0x02, 0x03, 0x03});
    Arrive({0x02, 0x07, 0x03}); // damaged after the time request
    BootProgressState s = progress.State();
    EXPECT_EQ(s.segmentsAsked, 0u);
    EXPECT_EQ(s.bytesServed, link.SegmentTable[0].length);

    port.RefuseWrites(1, WriteResult::Fault::TimedOut);
    AskSegment(1);
    s = progress.State();
    EXPECT_EQ(s.segmentsAsked, 1u);
    EXPECT_EQ(s.bytesServed, link.SegmentTable[0].length + 1u);
}

// An image whose header has no body: the STB asks for its 0 bytes all the
// same, and that request counts towards the end of the table.
TEST_F(BootProgressTest, ARequestForNoBytesCountsTowardsTheEnd) {
    link.SetImagePath(
        dir.WriteFile("empty-header.sdl", {0x11, 0x00, 0x33, 0x00, 0x01, 0x5A, 0x00, 0x00}));
    Arrive({0x02, 0x01, 0x03});
    for (uint32_t k = 0; k < link.SegmentCount; ++k) {
        AskSegment(k);
    }
    const BootProgressState s = progress.State();
    EXPECT_EQ(s.phase, Phase::Done) << progress.Line();
    EXPECT_EQ(s.segmentsAsked, link.SegmentCount);
    EXPECT_EQ(s.bytesServed, 8u);
}

TEST(BootProgressLine, SaysRatesAndTimesInUnitsPeopleRead) {
    struct Case {
        uint64_t bytes;
        std::chrono::milliseconds elapsed;
        const char* line;
    };
    const Case cases[] = {
        {1000, 2000ms, "Boot: 3/9 segments, 1 %, 500 B/s, 2.0 s"},
        {11264, 1000ms, "Boot: 3/9 segments, 17 %, 11.0 KiB/s, 1.0 s"},
        {65536, 31250ms, "Boot: 3/9 segments, 100 %, 2.0 KiB/s, 31.2 s"},
        {3 * 1048576, 125000ms, "Boot: 3/9 segments, 100 %, 24.6 KiB/s, 2 min 05 s"},
        {3 * 1048576, 1000ms, "Boot: 3/9 segments, 100 %, 3.0 MiB/s, 1.0 s"},
    };
    for (const Case& c : cases) {
        BootProgressState s;
        s.phase = Phase::Running;
        s.imageSize = 65536;
        s.segments = 9;
        s.segmentsAsked = 3;
        s.bytesServed = c.bytes;
        s.elapsed = c.elapsed;
        EXPECT_EQ(CBootProgress::Describe(s), c.line);
    }
}

TEST(RepaintGate, LetsAChangeThroughAtMostOncePerIntervalUnlessUrgent) {
    using namespace std::chrono_literals;
    CRepaintGate gate(200ms);
    const auto t0 = CRepaintGate::Clock::time_point(10s);
    EXPECT_TRUE(gate.Allow(t0, false));
    EXPECT_FALSE(gate.Allow(t0 + 50ms, false));
    EXPECT_EQ(gate.Wait(t0 + 50ms), 150ms);
    EXPECT_TRUE(gate.Allow(t0 + 60ms, true));
    EXPECT_FALSE(gate.Allow(t0 + 259ms, false));
    EXPECT_TRUE(gate.Allow(t0 + 260ms, false));
    EXPECT_EQ(gate.Wait(t0 + 500ms), 0ms);
}

} // namespace
