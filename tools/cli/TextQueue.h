#pragma once
// What the program has for a person, waiting for the one who shows it: the
// STB's text and the trace lines in order, with small actions between them
// (end a line, redraw the progress) that must run in that same order.
//
// The queue is bounded: when the reader falls behind (a paused pager, a
// terminal held with Ctrl-S), the oldest text beyond the bound is dropped and
// counted, so that whoever fills it never waits. Actions are never dropped;
// their makers keep them few (one pending progress redraw, one line end per
// question). Not thread-safe: CQueuedOutput guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class CTextQueue {
public:
    // One piece for the reader: text, or an action, with the text dropped
    // just before it.
    struct Item {
        std::string text;
        std::function<void()> action; // empty for text
        uint64_t missedBefore = 0;    // bytes dropped right before this item
    };

    // bound: the most text bytes held; at least 1.
    explicit CTextQueue(size_t bound);

    // Appends length bytes, dropping the oldest text beyond the bound.
    void Push(const char* text, size_t length);
    void PushAction(std::function<void()> action);

    // Takes the oldest item; false when nothing is held (nor any count of
    // dropped bytes left to tell).
    bool Take(Item* item);

    bool Empty() const { return m_items.empty() && m_missed == 0; }
    size_t HeldBytes() const { return m_bytes; }
    // Actions held.
    size_t Actions() const { return m_actions; }
    // Every byte dropped so far.
    uint64_t TotalMissed() const { return m_totalMissed; }

private:
    void DropOldest(size_t excess);

    size_t m_bound;
    std::deque<Item> m_items;
    size_t m_bytes = 0;
    size_t m_actions = 0;
    uint64_t m_missed = 0; // dropped since the last Take
    uint64_t m_totalMissed = 0;
};
