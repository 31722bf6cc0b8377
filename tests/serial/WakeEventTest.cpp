// The portable wake-up, the same on Linux and under Wine: it stays set until
// cleared, and a Signal from another thread ends a wait at once. Nothing here
// measures time; a watchdog only keeps a broken event from hanging the run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "link/platform/WakeEvent.h"

using namespace std::chrono_literals;

namespace {

TEST(WakeEvent, StaysSetUntilCleared) {
    CWakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    EXPECT_FALSE(wake.Wait(0)) << "a new event is unset";
    wake.Signal();
    wake.Signal(); // twice is still once: one Clear unsets it
    EXPECT_TRUE(wake.Wait(0));
    EXPECT_TRUE(wake.Wait(0)) << "a wait does not consume it";
    wake.Clear();
    EXPECT_FALSE(wake.Wait(0));
    EXPECT_FALSE(wake.Wait(20)) << "time-out";
    wake.Clear(); // clearing an unset event changes nothing
    EXPECT_FALSE(wake.Wait(0));
}

TEST(WakeEvent, ASignalFromAnotherThreadEndsAWait) {
    CWakeEvent wake;
    auto waiter = std::async(std::launch::async, [&] { return wake.Wait(-1); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "it waits";
    wake.Signal();
    if (waiter.wait_for(10s) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: a signalled wait did not end\n");
        std::_Exit(1);
    }
    EXPECT_TRUE(waiter.get());
}

} // namespace
