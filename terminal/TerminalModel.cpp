#include "TerminalModel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
} // namespace

CTerminalModel::CTerminalModel() {
    std::memset(m_grid, ' ', sizeof m_grid);
}

void CTerminalModel::PutText(const char* text, int length) {
    if (text == nullptr || length <= 0) {
        return;
    }
    int bells = 0;
    std::shared_ptr<const std::function<void()>> bell;
    std::shared_ptr<const std::function<void()>> update;
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < length; ++i) {
            PutByte(static_cast<uint8_t>(text[i]), bells);
        }
        // One repaint request per batch: only the first change after the
        // reader's last take asks for it. Without a handler nothing is
        // pending, so a handler set later still hears of the next change.
        if (!m_updatePending && m_changes.Any() && m_update && *m_update) {
            m_updatePending = true;
            update = m_update;
        }
        if (bells > 0) {
            bell = m_bell;
        }
    }
    // Handlers run outside the lock so they may call back into the model.
    if (bell && *bell) {
        for (int i = 0; i < bells; ++i) {
            (*bell)();
        }
    }
    if (update) {
        (*update)();
    }
}

void CTerminalModel::PutByte(uint8_t b, int& bells) {
    switch (b) {
    case kBel:
        ++bells;
        return;
    case kBs:
        // From the pending wrap too: the cursor still stands on column 79.
        m_wrapPending = false;
        if (m_cursorCol > 0) {
            --m_cursorCol;
        }
        return;
    case kLf:
        m_wrapPending = false;
        LineFeed();
        return;
    case kCr:
        m_wrapPending = false;
        m_cursorCol = 0;
        return;
    default:
        break;
    }
    if (m_wrapPending) {
        m_wrapPending = false;
        m_wrapped[m_cursorRow] = true;
        m_cursorCol = 0;
        LineFeed();
    }
    m_grid[m_cursorRow][m_cursorCol] = static_cast<char>(b);
    if (!m_changes.all) {
        m_changes.cells.set(static_cast<size_t>(m_cursorRow * kCols + m_cursorCol));
    }
    // The cursor waits on the last column until a character needs the next row.
    if (m_cursorCol >= kCols - 1) {
        m_wrapPending = true;
    } else {
        ++m_cursorCol;
    }
}

void CTerminalModel::LineFeed() {
    if (m_cursorRow < kRows - 1) {
        ++m_cursorRow;
        return;
    }
    TerminalLine gone;
    std::memcpy(gone.text.data(), m_grid[0], kCols);
    gone.wrapped = m_wrapped[0];
    m_history.Push(gone);
    ++m_screenTop;
    std::memmove(m_grid[0], m_grid[1], sizeof m_grid - kCols);
    std::memset(m_grid[kRows - 1], ' ', kCols);
    std::memmove(m_wrapped, m_wrapped + 1, sizeof m_wrapped - sizeof m_wrapped[0]);
    m_wrapped[kRows - 1] = false;
    // A scroll repaints everything, so single cells need no tracking until taken.
    m_changes.all = true;
    m_changes.cells.reset();
}

// The screen is blank already; only the cursor moves, and the whole screen
// is to be drawn once.
void CTerminalModel::WriteStartScreen() {
    std::shared_ptr<const std::function<void()>> update;
    {
        std::lock_guard lock(m_mutex);
        m_cursorRow = kRows - 1;
        m_cursorCol = 0;
        m_wrapPending = false;
        m_changes.all = true;
        if (!m_updatePending && m_update && *m_update) {
            m_updatePending = true;
            update = m_update;
        }
    }
    if (update) {
        (*update)();
    }
}

void CTerminalModel::SetBellHandler(std::function<void()> handler) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    std::lock_guard lock(m_mutex);
    m_bell = std::move(shared);
}

void CTerminalModel::SetUpdateHandler(std::function<void()> handler) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    std::lock_guard lock(m_mutex);
    m_update = std::move(shared);
}

TerminalChanges CTerminalModel::TakeChanges(char grid[kRows][kCols], int* cursorRow,
                                            int* cursorCol, AfterTake after) {
    std::lock_guard lock(m_mutex);
    if (grid != nullptr) {
        std::memcpy(grid, m_grid, sizeof m_grid);
    }
    if (cursorRow != nullptr) {
        *cursorRow = m_cursorRow;
    }
    if (cursorCol != nullptr) {
        *cursorCol = m_cursorCol;
    }
    m_changes.screenTop = m_screenTop;
    TerminalChanges taken = m_changes;
    m_changes = TerminalChanges{};
    // Under the same lock as the changes: a change after an empty take
    // always finds the handler armed.
    m_updatePending = after == AfterTake::ComeBackWhileChanging && taken.Any();
    return taken;
}

std::string CTerminalModel::Row(int row) const {
    if (row < 0 || row >= kRows) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    return std::string(m_grid[row], kCols);
}

int CTerminalModel::CursorRow() const {
    std::lock_guard lock(m_mutex);
    return m_cursorRow;
}

int CTerminalModel::CursorCol() const {
    std::lock_guard lock(m_mutex);
    return m_cursorCol;
}

int64_t CTerminalModel::ScreenTop() const {
    std::lock_guard lock(m_mutex);
    return m_screenTop;
}

int64_t CTerminalModel::OldestLine() const {
    std::lock_guard lock(m_mutex);
    return m_screenTop - m_history.Size();
}

// A screen row is copied into screenRow; a scroll-back line is pointed at.
const TerminalLine* CTerminalModel::HeldLine(int64_t line, TerminalLine& screenRow) const {
    if (line >= m_screenTop) {
        const int64_t row = line - m_screenTop;
        if (row >= kRows) {
            return nullptr;
        }
        std::memcpy(screenRow.text.data(), m_grid[row], kCols);
        screenRow.wrapped = m_wrapped[row];
        return &screenRow;
    }
    const int64_t index = line - (m_screenTop - m_history.Size());
    return index < 0 ? nullptr : m_history.At(static_cast<int>(index));
}

std::string CTerminalModel::Line(int64_t line) const {
    std::lock_guard lock(m_mutex);
    TerminalLine row;
    const TerminalLine* held = HeldLine(line, row);
    return held == nullptr ? std::string() : std::string(held->text.data(), kCols);
}

std::string CTerminalModel::Text(TextPos from, TextPos to) const {
    if (to < from) {
        std::swap(from, to);
    }
    from.col = std::clamp(from.col, 0, kCols - 1);
    to.col = std::clamp(to.col, 0, kCols - 1);
    std::lock_guard lock(m_mutex);
    // Lines pushed out of the scroll-back are gone: start at the oldest held.
    const int64_t oldest = m_screenTop - m_history.Size();
    if (from.line < oldest) {
        from = TextPos{oldest, 0};
    }
    std::string text;
    bool lineEnd = false; // owed before the next line's text
    for (int64_t line = from.line; line <= to.line; ++line) {
        TerminalLine row;
        const TerminalLine* held = HeldLine(line, row);
        if (held == nullptr) {
            break;
        }
        const int first = line == from.line ? from.col : 0;
        const int last = line == to.line ? to.col : kCols - 1;
        std::string part(held->text.data() + first,
                         static_cast<size_t>(std::max(0, last - first + 1)));
        const bool joined = held->wrapped && last == kCols - 1;
        if (!joined) {
            part.erase(part.find_last_not_of(' ') + 1);
        }
        if (lineEnd) {
            text += '\n';
        }
        text += part;
        lineEnd = !joined;
    }
    return text;
}
