// The capture file on a disk that fills up: the bytes it does not take wait
// in memory, in order, and reach it once it takes bytes again; each change
// is told once; what never reaches it is counted.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

#include "link/platform/CaptureWriter.h"

namespace {

// A disk with room for so many bytes more; a write takes what fits and
// fails with ENOSPC when nothing does.
struct FakeDisk {
    std::string file;
    size_t room = 0;

    CCaptureWriter::WriteFn Writer() {
        return [this](int, const void* data, size_t size) -> ssize_t {
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const size_t n = std::min(size, room);
            file.append(static_cast<const char*>(data), n);
            room -= n;
            return static_cast<ssize_t>(n);
        };
    }
};

class CaptureWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture.SetWriteFunction(disk.Writer());
        capture.SetNoticeHandler([this](const std::string& line) { notices.push_back(line); });
        capture.Attach(open("/dev/null", O_WRONLY | O_CLOEXEC), "dvkovadbg.bin");
    }
    void Write(const std::string& bytes) {
        capture.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    FakeDisk disk;
    CCaptureWriter capture;
    std::vector<std::string> notices;
};

} // namespace

TEST_F(CaptureWriterTest, BytesAFullDiskRefusedReachTheFileInOrderOnceItTakesThemAgain) {
    disk.room = 6;
    Write("abcd");
    Write("efgh"); // "ef" fit, then the disk is full
    Write("ijkl");
    EXPECT_EQ(disk.file, "abcdef");
    EXPECT_EQ(capture.HeldBytes(), 6u);
    ASSERT_EQ(notices.size(), 1u) << "said once, not at every refused write";
    EXPECT_NE(notices[0].find("dvkovadbg.bin cannot be written: No space left on device"),
              std::string::npos)
        << notices[0];

    disk.room = 3; // some room: part of what is held goes, the rest keeps waiting
    Write("mn");
    EXPECT_EQ(disk.file, "abcdefghi");
    EXPECT_EQ(capture.HeldBytes(), 5u);
    EXPECT_EQ(notices.size(), 1u);

    disk.room = 100;
    capture.Retry(); // a quiet line: the held bytes go without new ones
    EXPECT_EQ(disk.file, "abcdefghijklmn");
    EXPECT_EQ(capture.HeldBytes(), 0u);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("takes bytes again; the 5 bytes held"), std::string::npos)
        << notices[1];

    Write("op");
    capture.Close();
    EXPECT_EQ(disk.file, "abcdefghijklmnop");
    EXPECT_EQ(capture.LostBytes(), 0u);
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(CaptureWriterTest, BeyondTheHoldLimitAndAtTheCloseWhatNeverFitsIsCountedAsLost) {
    const std::string block(1024 * 1024, 'x');
    const size_t blocks = CCaptureWriter::kHoldLimit / block.size() + 2;
    for (size_t i = 0; i < blocks; ++i) {
        Write(block);
    }
    EXPECT_EQ(capture.HeldBytes(), CCaptureWriter::kHoldLimit);
    EXPECT_EQ(capture.LostBytes(), 2 * block.size());
    ASSERT_EQ(notices.size(), 2u) << "the refusal and the overflow, each once";
    EXPECT_NE(notices[1].find("counted as lost"), std::string::npos) << notices[1];

    disk.room = 10; // the disk stays nearly full to the end
    capture.Close();
    EXPECT_EQ(disk.file.size(), 10u);
    EXPECT_EQ(capture.LostBytes(), blocks * block.size() - 10);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_NE(notices[2].find("closed with " + std::to_string(CCaptureWriter::kHoldLimit - 10) +
                              " received bytes it never took"),
              std::string::npos)
        << notices[2];
    Write("after the close");
    EXPECT_EQ(disk.file.size(), 10u) << "nothing is written once closed";
}
