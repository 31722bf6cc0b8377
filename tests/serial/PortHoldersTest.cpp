// Who else holds a serial device open: found in /proc by the device itself
// (whatever name it was opened by), this process left out, and said in one line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "serial/PortHolders.h"
#include "support/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/WaitFor.h"

namespace {

bool Names(const std::vector<PortHolder>& holders, pid_t pid, const std::string& name) {
    for (const PortHolder& holder : holders) {
        if (holder.pid == pid) {
            return holder.name == name;
        }
    }
    return false;
}

} // namespace

TEST(PortHolders, FindsAnotherProcessHoldingTheDeviceAndNotThisOne) {
    PtyPair pty; // this process holds the slave too, and is never named
    ASSERT_TRUE(pty.Ok());
    EXPECT_TRUE(FindPortHolders(pty.SlavePath()).empty());

    ChildOptions options;
    options.program = "/bin/sleep";
    options.args = {"60"};
    options.stdinFd = pty.Slave(); // the other program holds the slave open, without a lock
    ChildProcess other(options);
    std::vector<PortHolder> holders;
    ASSERT_TRUE(WaitFor([&] {
        holders = FindPortHolders(pty.SlavePath());
        return Names(holders, other.Pid(), "sleep");
    }));
    EXPECT_EQ(holders.size(), 1u);

    // A symbolic link to the device leads to the same holders.
    const std::string link = "/tmp/dvkova-holders-link-" + std::to_string(getpid());
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    EXPECT_TRUE(Names(FindPortHolders(link), other.Pid(), "sleep"));
    unlink(link.c_str());

    other.Signal(SIGKILL);
    (void)other.WaitForExit();
    EXPECT_TRUE(FindPortHolders(pty.SlavePath()).empty()) << "a holder that ended is gone";
    EXPECT_TRUE(FindPortHolders("/no/such/device").empty());
    EXPECT_TRUE(FindPortHolders("/tmp").empty()) << "no device, no holders";
}

TEST(PortHolders, OneLineNamesEachWithItsPid) {
    EXPECT_EQ(DescribePortHolders("/dev/ttyUSB0", {}), "");
    EXPECT_EQ(DescribePortHolders("/dev/ttyUSB0", {{812, "ModemManager"}}),
              "another program holds /dev/ttyUSB0 open: ModemManager (812); it may take bytes of "
              "the line");
    EXPECT_EQ(DescribePortHolders("/dev/ttyS0", {{40, "minicom"}, {812, "ModemManager"}}),
              "other programs hold /dev/ttyS0 open: minicom (40), ModemManager (812); they may "
              "take bytes of the line");
}
