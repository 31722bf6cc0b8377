// The queue between the engine and standard output: bounded, the oldest text
// dropped and counted, actions kept in their place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextQueue.h"

namespace {

// Everything the reader would write, with "[missed N]" where text was dropped
// and "[action]" where an action ran.
std::string Drain(CTextQueue& queue) {
    std::string out;
    CTextQueue::Item item;
    while (queue.Take(&item)) {
        if (item.missedBefore > 0) {
            out += "[missed " + std::to_string(item.missedBefore) + "]";
        }
        out += item.text;
        if (item.action) {
            item.action();
            out += "[action]";
        }
    }
    return out;
}

void Push(CTextQueue& queue, const std::string& text) {
    queue.Push(text.data(), text.size());
}

} // namespace

TEST(TextQueue, KeepsOrderAndDropsTheOldestTextBeyondTheBound) {
    const struct {
        const char* name;
        size_t bound;
        std::vector<std::string> pushes;
        std::string read;
        uint64_t missed;
    } cases[] = {
        {"within the bound", 16, {"abc", "def"}, "abcdef", 0},
        {"exactly the bound", 6, {"abc", "def"}, "abcdef", 0},
        {"one byte over", 5, {"abc", "def"}, "[missed 1]bcdef", 1},
        {"a push larger than the bound keeps its newest bytes",
         4,
         {"ab", "cdefgh"},
         "[missed 4]efgh",
         4},
        {"many small pushes", 3, {"a", "b", "c", "d", "e"}, "[missed 2]cde", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTextQueue queue(c.bound);
        for (const std::string& text : c.pushes) {
            Push(queue, text);
        }
        EXPECT_LE(queue.HeldBytes(), c.bound);
        EXPECT_EQ(Drain(queue), c.read);
        EXPECT_EQ(queue.TotalMissed(), c.missed);
        EXPECT_TRUE(queue.Empty());
    }
}

TEST(TextQueue, ActionsStayInPlaceWhenTheTextAroundThemIsDropped) {
    CTextQueue queue(4);
    int ran = 0;
    Push(queue, "abcd");
    queue.PushAction([&ran] { ++ran; });
    Push(queue, "efg");
    // "abc" went; "d" still comes before the action, "efg" after it.
    EXPECT_EQ(Drain(queue), "[missed 3]d[action]efg");
    EXPECT_EQ(ran, 1);

    Push(queue, "xy");
    queue.PushAction([&ran] { ++ran; });
    Push(queue, "12345");
    EXPECT_EQ(Drain(queue), "[missed 3][action]2345");
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(queue.TotalMissed(), 6u);
}

TEST(TextQueue, DroppedTextIsToldOnceBeforeWhatFollowsIt) {
    CTextQueue queue(2);
    Push(queue, "abcd");
    CTextQueue::Item item;
    ASSERT_TRUE(queue.Take(&item));
    EXPECT_EQ(item.missedBefore, 2u);
    EXPECT_EQ(item.text, "cd");
    EXPECT_FALSE(queue.Take(&item));
    // Text dropped while the reader held nothing to read is still told.
    Push(queue, "abc");
    ASSERT_TRUE(queue.Take(&item));
    EXPECT_EQ(item.missedBefore, 1u);
    EXPECT_EQ(item.text, "bc");
}
