// The receive loop's wait on its own: what it watches and for how long, on a
// clock the test moves, and that a wake-up ends a wait and is not left behind.

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>

#include "support/ThreadState.h"
#endif

#include "engine_fakes.h"
#include "link/engine/ReceiveWait.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using Plan = CReceiveWait::Plan;
using Watch = CReceiveWait::Plan::Watch;

const Plan kPortNoTimeout{Watch::Port, -1us, false};
// 4 ms after the read, less the timer's slack.
const Plan kGather4{Watch::WakeOnly, 4ms - CReceiveWait::kTimerSlack, true};

// A line as the wait sees it: reads of so many bytes at moments of the test's clock.
struct LineModel {
    LineModel() {
        wait.SetClock([this] { return now; });
        wait.SetGatherLimit(4ms); // as on Linux, whatever the platform the test runs on
    }
    LineModel(const LineModel&) = delete;
    // count reads of bytes each, every gap; the first one now.
    void Reads(int count, uint32_t bytes, std::chrono::microseconds gap) {
        for (int k = 0; k < count; ++k) {
            if (k > 0) {
                now += gap;
            }
            wait.NoteRead(bytes, false);
        }
    }
    void Flood() { Reads(40, 25, 1ms); } // 1000 bytes in 39 ms, a hand-over each ms
    Plan Next(bool frameHeld = false) const { return wait.Decide(true, frameHeld); }

    CReceiveWait::Clock::time_point now{std::chrono::hours(1)};
    CReceiveWait wait;
};

class ReceiveWaitTest : public ::testing::Test, protected LineModel {};

// What the line did before the wait, and whether the wait may gather.
TEST_F(ReceiveWaitTest, OnlyAFloodOfTextGathers) {
    struct Case {
        const char* line;
        std::function<void(LineModel&)> reads;
        Plan plan;
    };
    const std::vector<Case> cases = {
        {"nothing read yet", [](LineModel&) {}, kPortNoTimeout},
        {"a progress dot", [](LineModel& t) { t.Reads(1, 1, 1ms); }, kPortNoTimeout},
        {"a line of text in one hand-over", [](LineModel& t) { t.Reads(1, 120, 1ms); },
         kPortNoTimeout},
        {"a 132-character line at 115200 bit/s, a hand-over each ms",
         [](LineModel& t) { t.Reads(12, 11, 1ms); }, kPortNoTimeout},
        {"progress dots 100 ms apart for 3 s", [](LineModel& t) { t.Reads(30, 1, 100ms); },
         kPortNoTimeout},
        {"text in hand-overs 5 ms apart (sparse enough to read each)",
         [](LineModel& t) { t.Reads(40, 25, 5ms); }, kPortNoTimeout},
        {"25,600 bytes/s, a hand-over each ms", [](LineModel& t) { t.Flood(); }, kGather4},
        {"one byte each ms for 300 ms", [](LineModel& t) { t.Reads(300, 1, 1ms); }, kGather4},
        {"a flood, then a read with an STX",
         [](LineModel& t) {
             t.Flood();
             t.wait.NoteRead(30, true);
         },
         kPortNoTimeout},
        {"a flood, then a read that found nothing",
         [](LineModel& t) {
             t.Flood();
             t.wait.NoteRead(0, false);
         },
         kPortNoTimeout},
        {"a flood, an STX, then text again for a few ms",
         [](LineModel& t) {
             t.Flood();
             t.wait.NoteRead(30, true);
             t.Reads(5, 25, 1ms);
         },
         kPortNoTimeout},
        {"a line faster than the gathering allows: full reads, one each ms",
         [](LineModel& t) { t.Reads(40, 4095, 1ms); }, kPortNoTimeout},
        {"a flood, then one read of half the driver's queue",
         [](LineModel& t) {
             t.Flood();
             t.wait.NoteRead(CReceiveWait::kFastRead, false);
         },
         kPortNoTimeout},
        {"a flood, one read of half the driver's queue, then 25 bytes again",
         [](LineModel& t) {
             t.Flood();
             t.wait.NoteRead(CReceiveWait::kFastRead, false);
             t.Reads(1, 25, 1ms);
         },
         kGather4},
        {"a flood that paused 6 ms, then text again",
         [](LineModel& t) {
             t.Flood();
             t.now += 6ms;
             t.Reads(5, 25, 1ms);
         },
         kPortNoTimeout},
    };
    for (const Case& c : cases) {
        LineModel t;
        c.reads(t);
        EXPECT_EQ(t.Next(), c.plan) << c.line;
    }
}

TEST_F(ReceiveWaitTest, AGatheringWaitEndsWithinTheLimitOfTheLastRead) {
    Flood();
    now += 1500us; // the pass after the read took this long
    EXPECT_EQ(Next(), (Plan{Watch::WakeOnly, 2500us - CReceiveWait::kTimerSlack, true}));
    now += 3ms;
    EXPECT_EQ(Next(), (Plan{Watch::WakeOnly, 0us, true})) << "overdue: read at once";
}

TEST_F(ReceiveWaitTest, AHeldFrameIsReadAtEveryHandOverAndJudgedAtItsDeadline) {
    Flood();
    wait.JudgeAt(now + 250ms);
    EXPECT_EQ(Next(true), (Plan{Watch::Port, 250ms, false})) << "a frame held ends the gathering";
    EXPECT_FALSE(wait.TakePassDue());
    now += 249500us;
    EXPECT_EQ(Next(true), (Plan{Watch::Port, 500us, false}));
    EXPECT_FALSE(wait.TakePassDue());
    now += 500us;
    EXPECT_EQ(Next(true), (Plan{Watch::Port, 0us, false}));
    EXPECT_TRUE(wait.TakePassDue());
    EXPECT_TRUE(wait.TakePassDue()) << "due until the pass forgets it";
    wait.ForgetDeadline();
    EXPECT_FALSE(wait.TakePassDue());
}

TEST_F(ReceiveWaitTest, ADeadlineNearerThanTheGatheringLimitShortensIt) {
    Flood();
    wait.JudgeAt(now + 2ms);
    EXPECT_EQ(Next(), (Plan{Watch::WakeOnly, 2ms, true}));
}

TEST_F(ReceiveWaitTest, WithoutAPortOrRoomOnlyTheWakeUpAndTheDeadlineEndTheWait) {
    EXPECT_EQ(wait.Decide(false, false), (Plan{Watch::WakeOnly, -1us, false}));
    wait.JudgeAt(now + 30ms);
    EXPECT_EQ(wait.Decide(false, true), (Plan{Watch::WakeOnly, 30ms, false}));
}

TEST_F(ReceiveWaitTest, AGatherLimitOfZeroNeverGathers) {
    wait.SetGatherLimit(0ms);
    Flood();
    EXPECT_FALSE(wait.Flooding(false));
    EXPECT_EQ(Next(), kPortNoTimeout);
}

// The gathering wait's own length is no pause of the line: the bytes it
// finds carry the flood on, however late the wait ended.
TEST_F(ReceiveWaitTest, AFloodGoesOnAcrossGatheringWaitsUntilAReadFindsNothing) {
    FakePort port;
    Flood();
    ASSERT_EQ(wait.Wait(&port, false), 0);
    EXPECT_EQ(port.Waits(), 0) << "a gathering wait does not watch the port";
    now += 9ms; // a late wake-up
    wait.NoteRead(100, false);
    EXPECT_EQ(Next(), kGather4);
    ASSERT_EQ(wait.Wait(&port, false), 0);
    wait.NoteRead(0, false);
    EXPECT_EQ(Next(), kPortNoTimeout);
}

TEST_F(ReceiveWaitTest, AModeChangeAsksOnePass) {
    EXPECT_FALSE(wait.TakePassDue());
    wait.AskPass();
    EXPECT_TRUE(wait.TakePassDue());
    EXPECT_FALSE(wait.TakePassDue());
}

// The wake-up, on the real clock: it ends the wait it comes in, and the
// event is not left set (a set event would end every later wait at once).
class ReceiveWakeTest : public ::testing::Test {
protected:
    bool WakeLeftSet() const {
        const WakeHandle handle = wait.Handle();
        return WaitForAnyWake(&handle, 1, 0) == 0;
    }
    CReceiveWait wait;
    FakePort port;
};

TEST_F(ReceiveWakeTest, AWakeFromAnotherThreadEndsAWaitWithoutATimeOut) {
    for (bool withPort : {true, false}) {
        // The wake comes once the wait is under way, where that can be seen: the
        // port counts its waits, and /proc tells a thread sleeping in poll.
        const int portWaits = port.Waits();
#ifndef _WIN32
        const pid_t waiter = gettid();
#endif
        std::thread waker([&] {
            if (withPort) {
                (void)WaitFor([&] { return port.Waits() > portWaits; });
            } else {
#ifndef _WIN32
                (void)WaitUntilInPoll(waiter);
#endif
            }
            wait.Wake();
        });
        EXPECT_EQ(wait.Wait(withPort ? &port : nullptr, false), 0);
        waker.join();
        EXPECT_FALSE(WakeLeftSet()) << (withPort ? "port" : "no port");
    }
}

TEST_F(ReceiveWakeTest, AWakeThatCameWithBytesIsClearedToo) {
    wait.AskPass();
    port.Feed("text");
    EXPECT_EQ(wait.Wait(&port, false), 1);
    EXPECT_FALSE(WakeLeftSet());
    EXPECT_TRUE(wait.TakePassDue());
}

// A wake-up that comes before the wait is not lost: the wait ends at once.
TEST_F(ReceiveWakeTest, AWakeBeforeTheWaitEndsItAtOnce) {
    wait.Wake();
    EXPECT_EQ(wait.Wait(&port, false), 0);
    EXPECT_FALSE(WakeLeftSet());
}

} // namespace
