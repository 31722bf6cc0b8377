// Keys typed for the STB's console: queued by any thread, written by the
// engine's worker between answers.

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "engine_fakes.h"
#include "link/engine/KeyQueue.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A file prompt that holds the worker inside its pass until released, as a
// file dialog does while the user looks for the image.
class HeldPrompt : public IFilePrompt {
public:
    FileAnswer RequestFile(const FileRequest&) override {
        asked = true;
        (void)WaitFor([&] { return release.load(); });
        return FileAnswer::Chosen(path);
    }
    std::atomic<bool> asked{false};
    std::atomic<bool> release{false};
    std::string path;
};

class TypedKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir.WriteFile("boot.sdl", Bytes{0x11, 0x01, 0xAA, 0x33, 0x00, 0x02, 0xBB, 0xCC});
        link.SetPort(&port);
        link.SetView(&sink);
        link.SetImagePath(image);
    }
    void TearDown() override {
        link.RequestStop();
        if (worker.joinable()) {
            worker.join();
        }
    }
    void Run() {
        worker = std::thread([this] { link.RunReceiveLoop(); });
    }
    bool Send(const std::string& keys) { return link.SendKeys(keys.data(), keys.size()); }

    TempDir dir;
    std::string image;
    FakePort port;
    RecordingSink sink;
    CStbLink link;
    std::thread worker;
};

TEST_F(TypedKeysTest, KeysOnAQuietLineGoOutAtOnceInOrder) {
    Run();
    ASSERT_TRUE(Send(" "));
    ASSERT_TRUE(WaitFor([&] { return port.Log() == "20|"; })) << port.Log();
    ASSERT_TRUE(Send("2\r\x03\b"));
    ASSERT_TRUE(WaitFor([&] { return port.Log() == "20|320D0308|"; })) << port.Log();
    EXPECT_EQ(sink.Text(), "") << "typing is not traced";
}

TEST_F(TypedKeysTest, KeysTypedDuringAnExchangeWaitUntilItsAnswerIsWritten) {
    HeldPrompt prompt;
    prompt.path = image;
    link.SetFilePrompt(&prompt);
    link.SetImagePath(dir.Path() + "/missing.sdl"); // the start frame asks for a file
    Run();
    port.Feed(Bytes{0x02, 0x01, 0x03});
    ASSERT_TRUE(WaitFor([&] { return prompt.asked.load(); }));
    ASSERT_TRUE(Send("ab"));
    // The worker goes round while the prompt waits (it shows this text): a
    // wrongly early write of the keys would have gone out by then.
    port.Feed("text");
    ASSERT_TRUE(WaitFor([&] { return sink.Text().find("text") != std::string::npos; }))
        << sink.Text();
    EXPECT_EQ(port.Log(), "") << "nothing goes out while the worker is inside the exchange";
    prompt.release = true;
    ASSERT_TRUE(WaitFor([&] { return port.Log() == "P|02010A03|6162|"; })) << port.Log();
}

TEST_F(TypedKeysTest, KeysTypedWhileThePortIsClosedAreDropped) {
    port.m_open = false;
    Run();
    ASSERT_TRUE(Send("lost"));
    // Two rounds that began after the keys were queued, and have ended.
    const uint64_t rounds = link.LoopRounds();
    for (uint64_t more = 1; more <= 2; ++more) {
        link.SetMode(kLinkModeDownload); // wakes the loop
        ASSERT_TRUE(WaitFor([&] { return link.LoopRounds() >= rounds + more; }));
    }
    port.m_open = true;
    ASSERT_TRUE(Send("k"));
    ASSERT_TRUE(WaitFor([&] { return !port.Log().empty(); }));
    EXPECT_EQ(port.Log(), "6B|");
}

TEST(KeyQueue, RefusesWhatDoesNotFitWholeAndHandsOutInOrder) {
    CKeyQueue queue;
    const std::string most(CKeyQueue::kCapacity - 2, 'x');
    ASSERT_TRUE(queue.Push(most.data(), most.size()));
    EXPECT_FALSE(queue.Push("abc", 3)) << "three bytes do not fit in two";
    EXPECT_TRUE(queue.Push("ab", 2));
    EXPECT_FALSE(queue.Push("c", 1));
    EXPECT_EQ(queue.TakeAll(), most + "ab");
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Push("c", 1)) << "room again once taken";
    EXPECT_EQ(queue.TakeAll(), "c");
}

} // namespace
