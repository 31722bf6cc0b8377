// The wait for a device to come back: what wakes it (the name created, linked,
// renamed into place or given new permissions, on the way through links and
// missing directories), what does not (other names, nothing at all), and the
// caller's wake-up. Every change is made after the watch is set and before
// the wait: the watch must keep it for the wait, as it keeps a device that
// comes between the look and the wait.

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serial/DeviceWatch.h"
#include "support/TempDir.h"

namespace {

constexpr int kLong = 10000; // a wait that should end long before this
constexpr int kQuiet = 300;  // a wait that nothing should end

void MakeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

} // namespace

TEST(DeviceWatch, AChangeOnTheWayToTheDeviceEndsTheWait) {
    using Woke = CDeviceWatch::Woke;
    const struct {
        const char* name;
        // Run before the watch (what is there) and after it (the change).
        std::function<void(const TempDir&)> before;
        std::function<void(const TempDir&)> change;
        std::string watched; // relative to the directory
        Woke woke;
    } cases[] = {
        {"the device appears",
         {},
         [](const TempDir& d) { d.WriteFile("ttyUSB0", "x"); },
         "ttyUSB0",
         Woke::Changed},
        {"the COM link is made",
         {},
         [](const TempDir& d) { MakeLink("/dev/null", d.File("com1")); },
         "com1",
         Woke::Changed},
        {"the COM link is replaced by a rename",
         [](const TempDir& d) { MakeLink("/dev/old", d.File("com1")); },
         [](const TempDir& d) {
             MakeLink("/dev/null", d.File(".com1.new"));
             ASSERT_EQ(std::rename(d.File(".com1.new").c_str(), d.File("com1").c_str()), 0);
         },
         "com1", Woke::Changed},
        {"udev gives the device its permissions",
         [](const TempDir& d) { d.WriteFile("ttyUSB0", "x"); },
         [](const TempDir& d) { ASSERT_EQ(chmod(d.File("ttyUSB0").c_str(), 0660), 0); }, "ttyUSB0",
         Woke::Changed},
        {"the device behind the link appears",
         [](const TempDir& d) {
             ASSERT_EQ(mkdir(d.File("dev").c_str(), 0755), 0);
             MakeLink("dev/ttyACM0", d.File("com1"));
         },
         [](const TempDir& d) { d.WriteFile("dev/ttyACM0", "x"); }, "com1", Woke::Changed},
        {"a missing directory on the way appears",
         {},
         [](const TempDir& d) { ASSERT_EQ(mkdir(d.File("by-id").c_str(), 0755), 0); },
         "by-id/usb-FTDI-if00",
         Woke::Changed},
        {"another device appears beside it",
         {},
         [](const TempDir& d) { d.WriteFile("ttyUSB1", "x"); },
         "ttyUSB0",
         Woke::TimedOut},
        {"another device's permissions change",
         [](const TempDir& d) { d.WriteFile("ttyUSB1", "x"); },
         [](const TempDir& d) { ASSERT_EQ(chmod(d.File("ttyUSB1").c_str(), 0600), 0); }, "ttyUSB0",
         Woke::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("dvkova-watch");
        if (c.before) {
            c.before(dir);
        }
        CDeviceWatch watch;
        ASSERT_TRUE(watch.WatchPaths({dir.File(c.watched)})) << watch.Problem();
        c.change(dir);
        EXPECT_EQ(watch.Wait(c.woke == Woke::TimedOut ? kQuiet : kLong, {}), c.woke);
    }
}

// Once the directory has come, the caller watches the path again and the
// next step down wakes it.
TEST(DeviceWatch, AWatchRenewedAfterADirectoryCameReachesFurther) {
    TempDir dir("dvkova-watch");
    CDeviceWatch watch;
    const std::string device = dir.File("serial/by-id/usb-FTDI-if00");
    ASSERT_TRUE(watch.WatchPaths({device}));
    ASSERT_EQ(mkdir(dir.File("serial").c_str(), 0755), 0);
    ASSERT_EQ(watch.Wait(kLong, {}), CDeviceWatch::Woke::Changed);

    ASSERT_TRUE(watch.WatchPaths({device}));
    ASSERT_EQ(mkdir(dir.File("serial/by-id").c_str(), 0755), 0);
    ASSERT_EQ(watch.Wait(kLong, {}), CDeviceWatch::Woke::Changed);

    ASSERT_TRUE(watch.WatchPaths({device}));
    MakeLink("../../ttyUSB0", device);
    EXPECT_EQ(watch.Wait(kLong, {}), CDeviceWatch::Woke::Changed);
}

TEST(DeviceWatch, TheCallersWakeUpEndsTheWaitAndIsLeftSet) {
    TempDir dir("dvkova-watch");
    CDeviceWatch watch;
    ASSERT_TRUE(watch.WatchPaths({dir.File("com1")}));
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    const uint64_t one = 1;
    ASSERT_EQ(write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));

    EXPECT_EQ(watch.Wait(-1, {-1, wake}), CDeviceWatch::Woke::Wake);
    uint64_t count = 0;
    EXPECT_EQ(read(wake, &count, sizeof count), static_cast<ssize_t>(sizeof count))
        << "the caller reads its own wake-up";
    close(wake);
}

// A wait that nothing disturbs wakes once, at its time-out; one that the
// kernel woke for another name wakes once more, and still waits its time.
TEST(DeviceWatch, NothingHappeningCostsNoWakeUps) {
    TempDir dir("dvkova-watch");
    CDeviceWatch watch;
    ASSERT_TRUE(watch.WatchPaths({dir.File("com1"), dir.File("com2")}));
    EXPECT_EQ(watch.Wait(kQuiet, {}), CDeviceWatch::Woke::TimedOut);
    EXPECT_EQ(watch.Rounds(), 1u);

    dir.WriteFile("com3", "x");
    EXPECT_EQ(watch.Wait(kQuiet, {}), CDeviceWatch::Woke::TimedOut);
    EXPECT_EQ(watch.Rounds(), 3u);

    watch.Clear(); // a cleared watch hears nothing, not even its own names
    dir.WriteFile("com1", "x");
    EXPECT_EQ(watch.Wait(kQuiet, {}), CDeviceWatch::Woke::TimedOut);
    EXPECT_EQ(watch.Rounds(), 4u);
}
