// The hand-over of file requests between the engine's worker and the user
// interface thread: who waits, which answer reaches whom, and the release.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "model/PromptWait.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;

FileRequest Request(LinkMode mode, const std::string& reason = "asked") {
    return FileRequest{mode, {}, reason};
}

// A worker that enters its request and waits for the answer on a thread of its own.
struct Waiter {
    Waiter(CPromptWait& wait, LinkMode mode) {
        const std::optional<uint64_t> entered = wait.Enter(Request(mode));
        ticket = entered.value_or(0);
        thread = std::thread([this, &wait] {
            answer = wait.Wait(ticket);
            done = true;
        });
    }
    ~Waiter() { thread.join(); }

    uint64_t ticket = 0;
    FileAnswer answer;
    std::atomic<bool> done{false};
    std::thread thread;
};

bool IsChosen(const FileAnswer& answer, const std::string& path) {
    return answer.kind == FileAnswer::Kind::Chosen && answer.path == path;
}

} // namespace

TEST(PromptWait, EveryWaiterOfAModeGetsTheAnswerAndOthersWaitOn) {
    CPromptWait wait;
    std::vector<std::unique_ptr<Waiter>> images;
    for (int i = 0; i < 3; ++i) {
        images.push_back(std::make_unique<Waiter>(wait, kLinkModeDownload));
    }
    Waiter list(wait, kLinkModeSerial);

    const std::optional<CPromptWait::Pending> oldest = wait.Oldest();
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->ticket, images[0]->ticket);
    EXPECT_EQ(oldest->request.mode, kLinkModeDownload);

    EXPECT_EQ(wait.AnswerAll(kLinkModeDownload, FileAnswer::Chosen("/x/boot.sdl")), 3);
    for (const auto& image : images) {
        ASSERT_TRUE(WaitFor([&] { return image->done.load(); }));
        EXPECT_TRUE(IsChosen(image->answer, "/x/boot.sdl"));
    }
    // Time passes on purpose: a waiter woken with no answer of its own would return meanwhile.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(list.done) << "an image is no answer to a request for a list";
    ASSERT_TRUE(wait.Oldest());
    EXPECT_EQ(wait.Oldest()->ticket, list.ticket);

    EXPECT_EQ(wait.AnswerAll(kLinkModeSerial, FileAnswer::Cancelled()), 1);
    ASSERT_TRUE(WaitFor([&] { return list.done.load(); }));
    EXPECT_EQ(list.answer.kind, FileAnswer::Kind::Cancelled);
    EXPECT_FALSE(wait.Oldest());
}

TEST(PromptWait, ARequestAfterAnAnswerWaitsForTheNextOne) {
    CPromptWait wait;
    auto first = std::make_unique<Waiter>(wait, kLinkModeDownload);
    EXPECT_EQ(wait.AnswerAll(kLinkModeDownload, FileAnswer::Chosen("/first.sdl")), 1);
    ASSERT_TRUE(WaitFor([&] { return first->done.load(); }));

    Waiter second(wait, kLinkModeDownload);
    ASSERT_TRUE(wait.Oldest());
    EXPECT_EQ(wait.Oldest()->ticket, second.ticket) << "the earlier answer is not this one's";
    // Time passes on purpose: a waiter that took the earlier answer would return meanwhile.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second.done);
    EXPECT_EQ(wait.AnswerAll(kLinkModeDownload, FileAnswer::Chosen("/second.sdl")), 1);
    ASSERT_TRUE(WaitFor([&] { return second.done.load(); }));
    EXPECT_TRUE(IsChosen(first->answer, "/first.sdl"));
    EXPECT_TRUE(IsChosen(second.answer, "/second.sdl"));

    // An answer goes to a ticket once; later answers leave it alone.
    const std::optional<uint64_t> third = wait.Enter(Request(kLinkModeSerial));
    ASSERT_TRUE(third);
    EXPECT_TRUE(wait.Answer(*third, FileAnswer::Chosen("/a.ser")));
    EXPECT_FALSE(wait.Answer(*third, FileAnswer::Chosen("/b.ser")));
    EXPECT_EQ(wait.AnswerAll(kLinkModeSerial, FileAnswer::Cancelled()), 0);
    EXPECT_TRUE(IsChosen(wait.Wait(*third), "/a.ser"));
    EXPECT_EQ(wait.Wait(*third).kind, FileAnswer::Kind::Stopping) << "waited for once";
}

TEST(PromptWait, ReleaseLetsEveryWaiterGoAndRefusesLaterRequests) {
    CPromptWait wait;
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (LinkMode mode : {kLinkModeDownload, kLinkModeSerial, kLinkModeDownload}) {
        waiters.push_back(std::make_unique<Waiter>(wait, mode));
    }
    wait.Release();
    for (const auto& waiter : waiters) {
        ASSERT_TRUE(WaitFor([&] { return waiter->done.load(); }));
        EXPECT_EQ(waiter->answer.kind, FileAnswer::Kind::Stopping);
    }
    EXPECT_TRUE(wait.Released());
    EXPECT_FALSE(wait.Enter(Request(kLinkModeDownload)));
    EXPECT_FALSE(wait.Oldest());
}
