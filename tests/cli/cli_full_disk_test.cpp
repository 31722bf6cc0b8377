// The capture file on a disk that really fills up: a small tmpfs mounted in
// a private mount namespace of dvkova-cli's own (root only; skipped
// otherwise). The test reaches that disk through /proc/<pid>/root.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliHarness.h"
#include "support/WaitFor.h"

namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";

// Writes a file until the disk refuses; true when it did refuse (ENOSPC).
bool FillDisk(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string block(4096, 'f');
    ssize_t n = 0;
    while ((n = write(fd, block.data(), block.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    close(fd);
    return full;
}

} // namespace

TEST(CliFullDisk, TheCaptureSurvivesAFullDiskAndAStillFullOneEndsWithStatusThree) {
    if (geteuid() != 0 || access(kUnshare, X_OK) != 0) {
        GTEST_SKIP() << "needs root and unshare to mount a small disk in a private namespace";
    }
    TempHome home;
    PtyPair stb;
    ASSERT_TRUE(stb.Ok());
    const std::string disk = home.Root() + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    ChildOptions options = home.Child(
        kUnshare,
        {"-m", "/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", disk,
         DVKOVA_CLI_PATH, "--port", stb.SlavePath(), "--capture", disk + "/cap.bin"});
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(options));
    if (!cli.WaitUntil([&] { return cli.Err().find(" open at ") != std::string::npos; })) {
        GTEST_SKIP() << "no private mount here: " << cli.Transcript();
    }
    // The disk as dvkova-cli sees it.
    const std::string seen = "/proc/" + std::to_string(cli.Pid()) + "/root" + disk;
    const std::string capture = seen + "/cap.bin";
    ASSERT_TRUE(FillDisk(seen + "/filler"));

    const Bytes text = ToBytes(std::string(20000, 'a') + "\r\n");
    ASSERT_TRUE(stb.Write(text));
    ASSERT_TRUE(cli.WaitForErr("No space left on device; received bytes are held in memory"))
        << cli.Transcript();
    EXPECT_EQ(cli.Out().find("cap.bin"), std::string::npos) << "not among the STB's text";

    ASSERT_EQ(unlink((seen + "/filler").c_str()), 0);
    Bytes sent = text;
    const Bytes more = ToBytes("more text once the disk has room\r\n");
    ASSERT_TRUE(stb.Write(more));
    sent.insert(sent.end(), more.begin(), more.end());
    ASSERT_TRUE(cli.WaitForErr("takes bytes again")) << cli.Transcript();
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(capture).size() == sent.size(); }));
    EXPECT_EQ(ReadBytes(capture), sent);

    // Full again, and still full at the stop: the bytes held are lost, and
    // said. (The capture's last page may still take a few of them.)
    ASSERT_TRUE(FillDisk(seen + "/filler"));
    const Bytes last = ToBytes(std::string(6000, 'b'));
    ASSERT_TRUE(stb.Write(last));
    sent.insert(sent.end(), last.begin(), last.end());
    ASSERT_TRUE(cli.WaitUntil([&] {
        return cli.Err().find("No space left on device") != cli.Err().rfind("No space left");
    })) << cli.Transcript();
    ASSERT_TRUE(cli.WaitForOut(std::string(last.begin(), last.end()))) << "all of it was read";
    const Bytes captured = ReadBytes(capture);
    ASSERT_LT(captured.size(), sent.size());
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), sent.begin()));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.WaitForExit(), 3) << cli.Transcript();
    EXPECT_NE(cli.Err().find("dvkova-cli: the capture file lost " +
                             std::to_string(sent.size() - captured.size()) + " received bytes\n"),
              std::string::npos)
        << cli.Err();
}
