#include "TextQueue.h"

#include <algorithm>

namespace {
// Text pushed in small pieces (a byte a pass) joins the last piece up to
// this size, so the reader writes in large blocks and the queue stays short.
constexpr size_t kJoinLimit = 64 * 1024;
} // namespace

CTextQueue::CTextQueue(size_t bound) : m_bound(std::max<size_t>(bound, 1)) {}

void CTextQueue::Push(const char* text, size_t length) {
    if (length == 0) {
        return;
    }
    if (length > m_bound) {
        // Only its newest bytes can stay; the rest is lost at once.
        const size_t skip = length - m_bound;
        m_missed += skip;
        m_totalMissed += skip;
        text += skip;
        length = m_bound;
    }
    if (m_bytes + length > m_bound) {
        DropOldest(m_bytes + length - m_bound);
    }
    Item* last = m_items.empty() ? nullptr : &m_items.back();
    if (last != nullptr && !last->action && last->text.size() + length <= kJoinLimit) {
        last->text.append(text, length);
    } else {
        m_items.push_back(Item{std::string(text, length), {}, 0});
    }
    m_bytes += length;
}

void CTextQueue::PushAction(std::function<void()> action) {
    if (action) {
        ++m_actions;
    }
    m_items.push_back(Item{{}, std::move(action), 0});
}

// From the front, text only: an action stays where it was, so a line end or
// a redraw still comes after the text that was before it.
void CTextQueue::DropOldest(size_t excess) {
    for (Item& item : m_items) {
        if (excess == 0) {
            break;
        }
        const size_t cut = std::min(excess, item.text.size());
        item.text.erase(0, cut);
        m_bytes -= cut;
        m_missed += cut;
        m_totalMissed += cut;
        excess -= cut;
    }
    // Emptied text pieces go; their count goes to what now leads.
    while (!m_items.empty() && !m_items.front().action && m_items.front().text.empty()) {
        m_items.pop_front();
    }
}

bool CTextQueue::Take(Item* item) {
    if (m_items.empty() && m_missed == 0) {
        return false;
    }
    if (m_items.empty()) {
        *item = Item{};
    } else {
        *item = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= item->text.size();
        if (item->action) {
            --m_actions;
        }
    }
    item->missedBefore = m_missed;
    m_missed = 0;
    return true;
}
