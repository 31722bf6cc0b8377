// After a cancel, the same box's retries do not bring the dialog back; a box
// that comes later, or a port opened again, is asked again; every unanswered
// start frame is told with its reason.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/PromptGate.h"

namespace {

using namespace std::chrono_literals;
using Clock = CPromptGate::Clock;

// Stands in for the dialog: it counts the requests that reach it and answers with whatever the
// test put in next, so dialogs tells an opened dialog from an answer the gate gave by itself.
struct FakePrompt : IFilePrompt {
    FileAnswer next = FileAnswer::Cancelled();
    int dialogs = 0;
    FileAnswer RequestFile(const FileRequest&) override {
        ++dialogs;
        return next;
    }
};

struct Gate {
    FakePrompt prompt;
    Clock::time_point now{};
    // The clock handed in reads now, so time moves only when a test adds to it. prompt and now
    // come before gate because members are built in that order and the gate is built from them.
    CPromptGate gate{prompt, [this] { return now; }};
    std::vector<std::string> unanswered;
    std::vector<std::string> messages;

    Gate() {
        // Both lists grow together, so one index names the same report in each.
        gate.SetUnansweredHandler([this](const std::string& why, const std::string& message) {
            unanswered.push_back(why);
            messages.push_back(message);
        });
    }
    FileAnswer::Kind Ask(LinkMode mode = kLinkModeDownload,
                         const std::string& reason = "boot.sdl: no such file") {
        return gate.RequestFile(FileRequest{mode, "boot.sdl", reason}).kind;
    }
};

TEST(PromptGate, RetriesOfTheSameBoxAfterACancelOpenNoDialog) {
    Gate g;
    EXPECT_EQ(g.Ask(), FileAnswer::Kind::Cancelled);
    // The retries run to 24 s after the cancel, so the quiet time must count from the latest
    // request and not from the cancel itself. One cancel and four retries make the five reports
    // below.
    for (int retry = 0; retry < 4; ++retry) { // every 6 s: each within 10 s of the last
        g.now += 6s;
        EXPECT_EQ(g.Ask(), FileAnswer::Kind::Cancelled);
    }
    EXPECT_EQ(g.prompt.dialogs, 1);
    ASSERT_EQ(g.unanswered.size(), 5u);
    EXPECT_EQ(g.unanswered[0], "boot.sdl: no such file; no file chosen (cancelled)");
    EXPECT_EQ(g.unanswered[1], "boot.sdl: no such file; no file chosen");
    EXPECT_NE(g.messages[1].find("Open SDL chooses a file"), std::string::npos) << g.messages[1];

    g.now += 11s; // a box that starts later
    g.Ask();
    EXPECT_EQ(g.prompt.dialogs, 2);
}

TEST(PromptGate, AnOtherModeOrAPortOpenedAgainAsksAgain) {
    Gate g;
    g.Ask(kLinkModeDownload);
    // One second is well within the quiet time, so only the other mode can explain the second
    // dialog.
    g.now += 1s;
    g.Ask(kLinkModeSerial, "all 500 records issued");
    EXPECT_EQ(g.prompt.dialogs, 2);
    EXPECT_EQ(g.unanswered.back(), "all 500 records issued; no file chosen (cancelled)");

    g.gate.OnPortEvent(PortEventKind::Opened, "COM1");
    g.now += 1s;
    g.Ask(kLinkModeDownload);
    EXPECT_EQ(g.prompt.dialogs, 3);
}

TEST(PromptGate, AChosenFileLeavesTheDialogFreeToOpen) {
    Gate g;
    // The answer stays set, so the second request is answered Chosen as well; a chosen file starts
    // no quiet time and leaves nothing to report.
    g.prompt.next = FileAnswer::Chosen("/tmp/boot.sdl");
    EXPECT_EQ(g.Ask(), FileAnswer::Kind::Chosen);
    g.now += 1s;
    EXPECT_EQ(g.Ask(kLinkModeDownload, "/tmp/boot.sdl: not a loader image"),
              FileAnswer::Kind::Chosen);
    EXPECT_EQ(g.prompt.dialogs, 2);
    EXPECT_TRUE(g.unanswered.empty());
}

} // namespace
