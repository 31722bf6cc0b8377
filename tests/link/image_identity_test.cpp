// Which image a start frame gets: its identity in the view and to listeners,
// a change of image said, and an unchanged file served without reading it again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "link/image/Sha256.h"
#include "support/TempDir.h"

namespace {

std::string ShortSha(const Bytes& bytes) {
    return CSha256::HexOf(bytes.data(), bytes.size()).substr(0, 12);
}

// A build of the same size with other bytes: what a rebuilt image often is.
Bytes Rebuilt() {
    Bytes bytes = kImage;
    bytes[2] = 0x5A;
    return bytes;
}

class ImageListener : public ILinkEvents {
public:
    void OnImage(const ImageIdentity& image, bool changed) override {
        images.push_back(image);
        changes.push_back(changed);
    }
    std::vector<ImageIdentity> images;
    std::vector<bool> changes;
};

class ImageIdentityTest : public EngineTest {
protected:
    void SetUp() override {
        link.AddEventListener(&listener);
        path = dir.WriteFile("boot.sdl", kImage);
        SetModifiedAnHourAgo(path);
        link.SetImagePath(path);
    }
    void Start() { ASSERT_EQ(Pass(kStart), kStart.size()); }
    // An image written long enough ago for its metadata to be trusted.
    static void SetModifiedAnHourAgo(const std::string& file) {
        timespec hourAgo{};
        clock_gettime(CLOCK_REALTIME, &hourAgo);
        hourAgo.tv_sec -= 3600;
        const timespec times[2] = {hourAgo, hourAgo};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    static timespec Modified(const std::string& file) {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0);
        return info.st_mtim;
    }

    std::string path;
    ImageListener listener;
};

TEST_F(ImageIdentityTest, AStartFrameNamesItsImageAfterTheStartLine) {
    Start();
    const std::string expected = "\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 25 bytes, " +
                                 std::to_string(link.SegmentCount) + " segments, sha256 " +
                                 ShortSha(kImage);
    EXPECT_EQ(sink.Text(), expected);
    ASSERT_EQ(listener.images.size(), 1u);
    const ImageIdentity& told = listener.images[0];
    EXPECT_EQ(told.path, path);
    EXPECT_EQ(told.name, "boot.sdl");
    EXPECT_EQ(told.size, kImage.size());
    EXPECT_EQ(told.segments, link.SegmentCount);
    EXPECT_EQ(told.sha256, CSha256::HexOf(kImage.data(), kImage.size()));
    EXPECT_FALSE(listener.changes[0]);
}

// The file's metadata says it is the one held: the bytes and the hash are
// used again, and the next box is told the same identity.
TEST_F(ImageIdentityTest, AnUnchangedFileIsNotReadAgain) {
    Start();
    Start();
    Start();
    EXPECT_EQ(link.LoadedImage().FileReads(), 1u);
    ASSERT_EQ(listener.images.size(), 3u);
    EXPECT_EQ(listener.images[2].sha256, listener.images[0].sha256);
    EXPECT_FALSE(listener.changes[2]);
    EXPECT_EQ(port.Log(), "P|02010A03|P|02010A03|P|02010A03|");
}

// Rewritten in place with as many bytes, and even with its modification time
// put back: the change time still gives it away, and the next STB gets the
// new bytes with the change said.
TEST_F(ImageIdentityTest, AFileRewrittenWithTheSameSizeIsReadAgain) {
    for (bool restoreTime : {false, true}) {
        SCOPED_TRACE(restoreTime ? "modification time restored" : "modification time new");
        link.SetImagePath(path = dir.WriteFile(restoreTime ? "b.sdl" : "a.sdl", kImage));
        SetModifiedAnHourAgo(path);
        Start();
        const timespec before = Modified(path);
        const uint64_t reads = link.LoadedImage().FileReads();
        dir.WriteFile(restoreTime ? "b.sdl" : "a.sdl", Rebuilt());
        if (restoreTime) {
            const timespec times[2] = {before, before};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        sink.Clear();
        Start();
        EXPECT_EQ(link.LoadedImage().FileReads(), reads + 1);
        EXPECT_EQ(Bytes(link.Image(), link.Image() + link.ImageSize()), Rebuilt());
        EXPECT_TRUE(listener.changes.back());
        EXPECT_NE(sink.Text().find("<<IMAGE CHANGED>> " + path.substr(path.rfind('/') + 1) +
                                   ", 25 bytes, " + std::to_string(link.SegmentCount) +
                                   " segments, sha256 " + ShortSha(Rebuilt()) + " (was " +
                                   ShortSha(kImage) + ")"),
                  std::string::npos)
            << sink.Text();
    }
}

// A file modified moments before it was read may be written again within the
// same tick of the file system's clock; its metadata is not trusted yet, so
// it is read again, and the same bytes are no change.
TEST_F(ImageIdentityTest, AFreshlyWrittenFileIsReadAgainButTheSameBytesAreNoChange) {
    link.SetImagePath(dir.WriteFile("fresh.sdl", kImage));
    Start();
    Start();
    EXPECT_EQ(link.LoadedImage().FileReads(), 2u);
    EXPECT_FALSE(listener.changes.back());
    EXPECT_EQ(sink.Text().find("CHANGED"), std::string::npos);
}

// Another file with other bytes is a change; the same bytes under another
// name are not.
TEST_F(ImageIdentityTest, AChangeIsJudgedByTheBytes) {
    Start();
    link.SetImagePath(dir.WriteFile("copy.sdl", kImage));
    Start();
    link.SetImagePath(dir.WriteFile("other.sdl", Rebuilt()));
    Start();
    ASSERT_EQ(listener.changes.size(), 3u);
    EXPECT_FALSE(listener.changes[1]);
    EXPECT_EQ(listener.images[1].name, "copy.sdl");
    EXPECT_TRUE(listener.changes[2]);
}

// A file that is no loader image is refused without losing the image held:
// the prompt is asked, and the next start frame with the good file reuses it.
TEST_F(ImageIdentityTest, ARefusedFileLeavesTheHeldImage) {
    Start();
    const std::string text = dir.WriteFile("notes.txt", std::string("hello"));
    link.SetImagePath(text);
    prompt.script = {path};
    Start();
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_NE(prompt.requests[0].reason.find("not a loader image"), std::string::npos);
    EXPECT_EQ(link.LoadedImage().FileReads(), 1u);
    EXPECT_EQ(listener.images.size(), 2u);
}

} // namespace
