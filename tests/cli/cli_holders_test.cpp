// A second program holding the port open without a lock (a terminal left
// running, a modem manager probing the port) is named when dvkova-cli opens
// the port; the run goes on.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "CliHarness.h"

TEST(CliHolders, AnotherProgramHoldingThePortOpenIsNamedAndTheRunGoesOn) {
    TempHome home;
    PtyPair stb(PtyPair::Options{true, false});
    ASSERT_TRUE(stb.Ok());
    const int slave = open(stb.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    ChildOptions holderOptions;
    holderOptions.program = "/bin/sleep";
    holderOptions.args = {"60"};
    holderOptions.stdinFd = slave;
    ChildProcess holder(holderOptions);
    close(slave); // only the other program holds it now

    ChildProcess cli;
    std::string why;
    ASSERT_TRUE(StartCli(cli, home, {"--port", stb.SlavePath()}, &why)) << why;
    EXPECT_TRUE(cli.WaitForErr("dvkova-cli: another program holds " + stb.SlavePath() +
                               " open: sleep (" + std::to_string(holder.Pid()) +
                               "); it may take bytes of the line\n"))
        << cli.Transcript();
    stb.Write("still served\r\n");
    EXPECT_TRUE(cli.WaitForOut("still served")) << cli.Transcript();
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 0) << cli.Transcript();
}
