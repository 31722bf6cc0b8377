// The capture file never destroys another file and is never wiped by a
// second program: what is refused, which name a second program takes, and
// that a locked capture keeps every byte.

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_fakes.h"
#include "link/platform/CaptureFile.h"
#include "link/platform/FileCalls.h"
#include "link/platform/SafeOpen.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

namespace {

// Another program's hold on a capture: the file open and locked.
class HeldCapture {
public:
    // Opens without O_TRUNC, so a file that is already there keeps its bytes and the tests can
    // compare them afterwards. A missing file is created.
    explicit HeldCapture(const std::string& path)
        : m_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
        // A file that opens but whose lock is taken counts as no hold: the descriptor is closed
        // and m_fd becomes -1, so Ok() is false in both cases.
        if (m_fd >= 0 && TryLockFile(m_fd) != FileLockResult::Locked) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldCapture() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool Ok() const { return m_fd >= 0; }

private:
    // The open, locked descriptor, or -1 when there is no hold.
    int m_fd;
};

// Closes the descriptor when the test ends, also when a failed ASSERT returns early. It copies the
// number, so it must be made after the open has set it; -1 is skipped.
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

const Bytes kPrecious = ToBytes("\x11\x03precious bytes");

} // namespace

#ifndef _WIN32 // links and FIFOs are made the POSIX way
TEST(CaptureFile, APathThatIsNoCaptureOfItsOwnIsRefusedAndLeftWhole) {
    TempDir dir;
    const std::string image = dir.WriteFile("boot.sdl", kPrecious);
    const std::string settings = dir.WriteFile("LCom.cfg", kPrecious);
    // A hard link is a second name of the same file, so comparing path strings would not find the
    // match.
    ASSERT_EQ(link(image.c_str(), dir.File("hard-link.bin").c_str()), 0);
    ASSERT_EQ(symlink(settings.c_str(), dir.File("sym-link.bin").c_str()), 0);
    // The target is never created: an open that followed this link with O_CREAT would make it,
    // which the last check of the test would see.
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling.bin").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("dir.bin").c_str(), 0700), 0);
    // Needed only so that "sub/../list.ser" passes through a directory that exists.
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    // list.ser is never written, so its case must be matched by where the path leads, not by an
    // existing file. /dev/null is listed and /dev/zero is not: the first is refused by its role,
    // the second by its kind.
    const std::vector<NamedFile> others{{"the loader image", image},
                                        {"the settings file", settings},
                                        {"the port's device", "/dev/null"},
                                        {"the serial-number list", dir.File("list.ser")}};
    const struct {
        const char* name;
        std::string path;
        std::string words;
    } cases[] = {
        {"the image itself", image, "it is the loader image (" + image + ")"},
        {"the image by another name", dir.File("hard-link.bin"),
         "it is the loader image (" + image + ")"},
        {"the image by a relative path", dir.Path() + "/./boot.sdl",
         "it is the loader image (" + image + ")"},
        {"a link to the settings file", dir.File("sym-link.bin"),
         "it is the settings file (" + settings + ")"},
        {"the port", "/dev/null", "it is the port's device (/dev/null)"},
        {"the list, neither there yet", dir.Path() + "/sub/../list.ser",
         "it is the serial-number list (" + dir.File("list.ser") + ")"},
        {"a link to nowhere", dir.File("dangling.bin"), "a symbolic link, not followed"},
        {"a FIFO", dir.File("fifo.bin"), "a FIFO, not a regular file"},
        {"a directory", dir.File("dir.bin"), "a directory, not a regular file"},
        {"a device", "/dev/zero", "a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureRefusal(c.path, others), c.words);
        // Starts at a value that is neither -1 nor set by anything else here, so the -1 below
        // shows that a refusal writes it.
        int fd = 123;
        const CaptureOutcome outcome = OpenCaptureFile(c.path, others, &fd);
        EXPECT_EQ(outcome.result, CaptureOutcome::Result::Refused);
        EXPECT_EQ(outcome.message, c.words);
        EXPECT_EQ(fd, -1);
    }
    // Read after all cases, so one truncating open through any of the names, the links included,
    // would show here.
    EXPECT_EQ(ReadBytes(image), kPrecious);
    EXPECT_EQ(ReadBytes(settings), kPrecious);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere"))) << "the link was followed";
}

#endif

// Read back while the holders still hold their names: the lock keeps out
// other takers of it, not readers.
TEST(CaptureFile, ASecondProgramLeavesALockedCaptureWholeAndTakesTheNextFreeName) {
    TempDir dir;
    const std::string first = dir.WriteFile("dvkovadbg.bin", kPrecious);
    const std::string second = dir.WriteFile("dvkovadbg-2.bin", kPrecious);
    // Has old content but no holder, so the test can tell a name that was taken and emptied from
    // one merely skipped.
    const std::string stale = dir.WriteFile("dvkovadbg-3.bin", ToBytes("an old run"));
    // Both holds last to the end of the test. They are in the same process as the open below, so
    // the lock has to work between two descriptors of one process, which classic fcntl record
    // locks do not.
    HeldCapture firstHeld(first);
    HeldCapture secondHeld(second);
    ASSERT_TRUE(firstHeld.Ok() && secondHeld.Ok());

    int fd = -1;
    const CaptureOutcome outcome = OpenCaptureFile(first, {}, &fd);
    Closer closer{fd};
    ASSERT_EQ(outcome.result, CaptureOutcome::Result::Opened) << outcome.message;
    // The plain name and "-2" are both locked, so the search goes on to "-3".
    EXPECT_EQ(outcome.path, stale);
    EXPECT_EQ(outcome.message,
              first + " is in use by another DVKova; this one captures to " + stale);
    EXPECT_EQ(ReadBytes(first), kPrecious);
    EXPECT_EQ(ReadBytes(second), kPrecious);
    EXPECT_TRUE(ReadBytes(stale).empty()) << "a name nobody holds is emptied for this run";
    // And it holds its own name against a third program.
    EXPECT_FALSE(HeldCapture(stale).Ok());
}

TEST(CaptureFile, AFreeCaptureIsEmptiedAndLocked) {
    TempDir dir;
    const std::string path = dir.WriteFile("dvkovadbg.bin", kPrecious);
    int fd = -1;
    const CaptureOutcome outcome = OpenCaptureFile(path, {}, &fd);
    Closer closer{fd};
    ASSERT_EQ(outcome.result, CaptureOutcome::Result::Opened) << outcome.message;
    EXPECT_EQ(outcome.path, path);
    // No message when the asked name itself was taken; a text comes with a change of name.
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(ReadBytes(path).empty());
    // The temporary tries the lock while closer still keeps the capture open, so it must fail.
    EXPECT_FALSE(HeldCapture(path).Ok());
}

// Only a dot inside the last path component starts an extension, and the last such dot counts:
// "stb.capture.bin" becomes "stb.capture-2.bin". A dot in a directory name or at the start of the
// file name does not count, so there the number goes at the end.
TEST(CaptureFile, NumberedNamesGoBeforeTheExtension) {
    const struct {
        const char* path;
        const char* second;
    } cases[] = {
        {"dvkovadbg.bin", "dvkovadbg-2.bin"},
        {"/var/log/stb.capture.bin", "/var/log/stb.capture-2.bin"},
        {"capture", "capture-2"},
        {"logs.d/capture", "logs.d/capture-2"},
        {".capture", ".capture-2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberedCaptureName(c.path, 2), c.second) << c.path;
    }
}

#ifndef _WIN32 // FIFOs, devices and O_NONBLOCK are POSIX's
// A FIFO's open would wait for a writer; it is refused at once instead.
TEST(SafeOpen, ReadsOnlyRegularFilesAndNeverWaits) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.sdl").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::string words;
    } cases[] = {
        {"a FIFO", dir.File("fifo.sdl"), "a FIFO, not a regular file"},
        {"a directory", dir.Path(), "a directory, not a regular file"},
        {"a device", "/dev/null", "a device, not a regular file"},
        {"nothing", dir.File("gone.sdl"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        // A new string for each case, so no reason is left over from the case before.
        std::string why;
        EXPECT_EQ(OpenRegularFile(c.path, O_RDONLY, 0, &why), -1) << c.name;
        EXPECT_EQ(why, c.words) << c.name;
    }
    std::string why;
    const int fd = OpenRegularFile(dir.WriteFile("boot.sdl", kPrecious), O_RDONLY, 0, &why);
    Closer closer{fd};
    ASSERT_GE(fd, 0) << why;
    // O_NONBLOCK keeps an open from waiting on a FIFO, but it would stay set on the descriptor;
    // the mask giving 0 shows that the caller gets it cleared.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of the file must wait for the disk";
}
#endif

// The engine adds the file of its own path: a capture named like the image is refused.
TEST(CaptureFile, TheEngineRefusesACaptureThatIsItsImageAndSaysSo) {
    TempDir dir;
    const std::string image = dir.WriteFile("boot.sdl", kPrecious);
    RecordingSink view;
    CStbLink link;
    link.SetView(&view);
    // The path must be set before OpenCapture, which is given only the capture's name and has to
    // compare it with this one.
    ASSERT_TRUE(link.SetImagePath(image));
    const CaptureOutcome outcome = link.OpenCapture(image);
    EXPECT_EQ(outcome.result, CaptureOutcome::Result::Refused);
    EXPECT_EQ(view.Text(), "\r\n<<CAPTURE FILE ERROR>> " + image + ": it is the loader image (" +
                               image + "); received bytes are not saved");
    EXPECT_EQ(ReadBytes(image), kPrecious);
}
