// A chosen file is checked at once: what is wrong with it, in words, or
// nothing for a fit file.

#include <gtest/gtest.h>

#include "link/engine/FileCheck.h"
#include "support/TempDir.h"

namespace {

// The same 25 bytes as the engine fixture's kImage. The fit-image case expects an empty answer for
// them, so a byte changed here can turn that case into a failing one.
const Bytes kImage = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2, 0x33, 0x00, 0x04, 0xC1,
                      0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};

TEST(FileCheck, ImagesAndListsAreCheckedWhenChosen) {
    TempDir dir;
    const struct {
        const char* name;
        LinkMode mode;
        std::string path;
        std::string problem; // found in the answer; "" for a fit file
    } cases[] = {
        {"a loader image", kLinkModeDownload, dir.WriteFile("boot.sdl", kImage), ""},
        {"no image at all", kLinkModeDownload, dir.WriteFile("notes.sdl", "hello"),
         "not a loader image"},
        {"a missing image", kLinkModeDownload, dir.File("gone.sdl"), "gone.sdl: "},
        {"a list", kLinkModeSerial, dir.WriteFile("ok.ser", "1000001,7\r\n1000002\r\n"), ""},
        {"a list with a ';'", kLinkModeSerial, dir.WriteFile("bad.ser", "1000001,7\n1000002;7\n"),
         "bad.ser: line 2"},
        {"an empty list", kLinkModeSerial, dir.WriteFile("empty.ser", "\r\n"), "holds no record"},
        {"a missing list", kLinkModeSerial, dir.File("gone.ser"), "gone.ser: no such file"},
        {"a folder as list", kLinkModeSerial, dir.Path(), "not a regular file"},
        {"nothing chosen", kLinkModeSerial, "", "no file chosen"},
    };
    for (const auto& c : cases) {
        const std::string answer = CheckChosenFile(c.mode, c.path);
        // A fit file needs a comparison of its own, since find("") returns 0 for whatever text it
        // searches and would let a complaint about a good file pass.
        if (c.problem.empty()) {
            EXPECT_EQ(answer, "") << c.name;
        } else {
            EXPECT_NE(answer.find(c.problem), std::string::npos) << c.name << ": " << answer;
        }
    }
}

} // namespace
