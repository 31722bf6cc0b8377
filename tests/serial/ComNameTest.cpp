// "COMn" to a device: the settings directory's lower-case link first, then /dev/ttyS<n-1>.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "serial/ComName.h"
#include "serial/CommPort.h"
#include "support/TempDir.h"
#include "support/TempSettingsDir.h"

namespace {

TEST(ResolveComName, LinkInTheSettingsDirectoryElseTtyS) {
    TempDir dir;
    const std::string d = dir.Path();
    std::filesystem::create_symlink("/dev/null", d + "/com1");
    std::filesystem::create_symlink(d + "/nothing-here", d + "/com3"); // dangling
    std::filesystem::create_symlink("/dev/null", d + "/COM4");         // wrong case
    std::ofstream(d + "/com5") << "not a link";

    const struct {
        unsigned n;
        std::string settingsDir;
        std::string expected;
    } cases[] = {
        {1, d, d + "/com1"},
        {2, d, "/dev/ttyS1"},
        {3, d, d + "/com3"}, // a dangling link still names the port: opening it says why
        {4, d, "/dev/ttyS3"},
        {5, d, d + "/com5"},
        {10, d, "/dev/ttyS9"},
        {1, "", "/dev/ttyS0"},
        {1, d + "/missing", "/dev/ttyS0"},
        {0, d, ""}, // there is no COM0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveComName(c.n, c.settingsDir), c.expected)
            << "COM" << c.n << " in '" << c.settingsDir << "'";
    }
}

// The port looks for "comn" only in the directory it was given, never in the
// user's settings directory on its own.
TEST(ResolveComName, ThePortLooksWhereItIsTold) {
    TempSettingsDir settings;
    settings.Link("com2", "/dev/null");
    CCommPort port;
    port.SetLineSettings({2, {115200, 8, 0, 0, kFlowNone}});
    EXPECT_EQ(port.DevicePath(), "/dev/ttyS1");
    port.SetComLinkDirectory(settings.Path());
    EXPECT_EQ(port.DevicePath(), settings.Path() + "/com2");
    port.SetComLinkDirectory("");
    EXPECT_EQ(port.DevicePath(), "/dev/ttyS1");
}

} // namespace
