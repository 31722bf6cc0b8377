// Whom a refused device sends the user to: the dialout group only when that
// group owns the device (through a link in the settings directory as well).

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serial/PortAccess.h"
#include "support/TempDir.h"

// Ordinary files stand in for devices, since only the group of the path matters here. The test
// skips itself where the group is missing or the process may not hand files over.
TEST(PermissionDeniedWords, SuggestsDialoutOnlyForItsDevices) {
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) {
        GTEST_SKIP() << "no dialout group on this system";
    }
    // Copied out at once, because getgrnam returns static storage that a later lookup may
    // overwrite.
    const gid_t dialoutGid = dialout->gr_gid;
    TempDir dir;
    const std::string ofDialout = dir.Path() + "/ttyUSB0";
    const std::string ofOthers = dir.Path() + "/ttyACM0";
    for (const std::string& path : {ofDialout, ofOthers}) {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // An owner of -1 leaves the owner as it is, so only the group changes.
    if (chown(ofDialout.c_str(), static_cast<uid_t>(-1), dialoutGid) != 0) {
        GTEST_SKIP() << "cannot give a file to the dialout group here";
    }
    // Any group but dialout will do: 0 normally, 1 if dialout itself is 0.
    const gid_t otherGid = dialoutGid == 0 ? 1 : 0;
    if (chown(ofOthers.c_str(), static_cast<uid_t>(-1), otherGid) != 0) {
        GTEST_SKIP() << "cannot give a file to another group here";
    }
    const std::string link = dir.Path() + "/com1";
    ASSERT_EQ(symlink(ofDialout.c_str(), link.c_str()), 0);

    // The link case needs the group of the file it points to, and a path that cannot be looked up
    // falls back to the plain words.
    const struct {
        const char* name;
        std::string path;
        std::string words;
    } cases[] = {
        {"a device of dialout", ofDialout, "permission denied; is the user in the dialout group?"},
        {"a link to one", link, "permission denied; is the user in the dialout group?"},
        {"a device of another group", ofOthers, "permission denied"},
        {"a path that is not there", dir.Path() + "/gone", "permission denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermissionDeniedWords(c.path), c.words) << c.name;
    }
}
