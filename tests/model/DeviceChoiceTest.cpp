// The device list of the Com Port dialog without a window, over a device
// tree of the test's own: each device once with the COM names that lead to
// it, the choice written back as the COM link, a typed path, and paths that
// are refused with the link left as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "model/DeviceChoice.h"
#include "serial/ComLink.h"
#include "support/TempDir.h"
#include "support/TempSettingsDir.h"

namespace {

std::vector<std::string> Labels(const DeviceChoices& choices) {
    std::vector<std::string> labels;
    for (const DeviceEntry& entry : choices.entries) {
        labels.push_back(entry.label);
    }
    return labels;
}

// ttyS0, ttyS1 and ttyUSB0, the adapter also under a by-id name.
struct DeviceTree {
    TempSettingsDir settings;
    TempDir dev{"dvkova-dev"};
    std::string root = dev.Path();

    DeviceTree() {
        for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0"}) {
            dev.WriteFile(name, std::string_view());
        }
        std::filesystem::create_directories(root + "/serial/by-id");
        EXPECT_EQ(symlink("../../ttyUSB0", (root + "/serial/by-id/usb-FTDI-port0").c_str()), 0);
    }
    std::string Link(unsigned n) const { return ComLinkTarget(n, settings.Path()); }
};

TEST(DeviceChoice, EachDeviceIsListedOnceWithTheComNamesThatLeadToIt) {
    DeviceTree tree;
    const std::string& r = tree.root;
    DeviceChoices none = ListDeviceChoices(1, tree.settings.Path(), r);
    EXPECT_EQ(Labels(none), (std::vector<std::string>{
                                r + "/ttyS0 (COM1 without a link) - COM1",
                                r + "/ttyUSB0 (usb-FTDI-port0)",
                                r + "/ttyS1 - COM2",
                            }));
    EXPECT_EQ(none.current, 0);
    EXPECT_EQ(none.entries[0].target, "");
    EXPECT_EQ(none.entries[1].target, r + "/serial/by-id/usb-FTDI-port0");

    // COM2 led to the adapter through its plain name: one entry still.
    tree.settings.Link("com2", r + "/ttyUSB0");
    DeviceChoices com2 = ListDeviceChoices(2, tree.settings.Path(), r);
    EXPECT_EQ(Labels(com2), (std::vector<std::string>{
                                r + "/ttyS1 (COM2 without a link)",
                                r + "/ttyUSB0 (usb-FTDI-port0) - COM2",
                                r + "/ttyS0 - COM1",
                            }));
    EXPECT_EQ(com2.current, 1);

    // A link to a device that is gone stays on the list, said missing.
    tree.settings.Link("com1", r + "/ttyUSB7");
    DeviceChoices gone = ListDeviceChoices(1, tree.settings.Path(), r);
    EXPECT_EQ(gone.entries.back().label, r + "/ttyUSB7 (missing)");
    EXPECT_EQ(gone.current, static_cast<int>(gone.entries.size()) - 1);
}

TEST(DeviceChoice, APickOrATypedPathBecomesTheLinkAndNoLinkRemovesIt) {
    DeviceTree tree;
    const std::string dir = tree.settings.Path();
    const DeviceChoices choices = ListDeviceChoices(1, dir, tree.root);

    EXPECT_EQ(ApplyDeviceChoice(1, dir, tree.root, choices.entries[1].label), "");
    EXPECT_EQ(tree.Link(1), tree.root + "/serial/by-id/usb-FTDI-port0");
    EXPECT_EQ(ListDeviceChoices(1, dir, tree.root).current, 1);

    // A path typed by hand, say a pseudo-terminal: taken as it is.
    const std::string pty = tree.dev.WriteFile("pts5", std::string_view());
    EXPECT_EQ(ApplyDeviceChoice(1, dir, tree.root, pty), "");
    EXPECT_EQ(tree.Link(1), pty);

    EXPECT_EQ(ApplyDeviceChoice(1, dir, tree.root, choices.entries[0].label), "");
    EXPECT_EQ(tree.Link(1), "");
}

TEST(DeviceChoice, ATypedPathThatLeadsNowhereIsRefusedAndTheLinkKept) {
    DeviceTree tree;
    const std::string dir = tree.settings.Path();
    tree.settings.Link("com1", tree.root + "/ttyUSB0");
    const struct {
        std::string typed;
        std::string said;
    } cases[] = {
        {tree.root + "/ttyUSB9", "no such device: " + tree.root + "/ttyUSB9"},
        {"ttyUSB0", "\"ttyUSB0\" is no device path (it starts with /)"},
        {"", "\"\" is no device path (it starts with /)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyDeviceChoice(1, dir, tree.root, c.typed), c.said) << c.typed;
        EXPECT_EQ(tree.Link(1), tree.root + "/ttyUSB0") << c.typed;
    }
}

} // namespace
