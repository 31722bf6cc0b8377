#include "TerminalModel.h"

#include <cstring>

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
        if (m_cursorCol > 0) {
            --m_cursorCol;
        }
        return;
    case kLf:
        LineFeed();
        return;
    case kCr:
        m_cursorCol = 0;
        return;
    default:
        break;
    }
    m_grid[m_cursorRow][m_cursorCol] = static_cast<char>(b);
    if (!m_changes.all) {
        m_changes.cells.set(static_cast<size_t>(m_cursorRow * kCols + m_cursorCol));
    }
    // The wrap happens as soon as the last column is written, not when the
    // next character arrives.
    if (m_cursorCol >= kCols - 1) {
        m_cursorCol = 0;
        LineFeed();
    } else {
        ++m_cursorCol;
    }
}

void CTerminalModel::LineFeed() {
    if (m_cursorRow < kRows - 1) {
        ++m_cursorRow;
        return;
    }
    std::memmove(m_grid[0], m_grid[1], sizeof m_grid - kCols);
    std::memset(m_grid[kRows - 1], ' ', kCols);
    // A scroll repaints everything, so single cells need no tracking until taken.
    m_changes.all = true;
    m_changes.cells.reset();
}

void CTerminalModel::WriteStartScreen() {
    char copy[kRows * kCols];
    {
        std::lock_guard lock(m_mutex);
        std::memcpy(copy, m_grid, sizeof copy);
    }
    PutText(copy, static_cast<int>(sizeof copy));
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
                                            int* cursorCol) {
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
    TerminalChanges taken = m_changes;
    m_changes = TerminalChanges{};
    m_updatePending = false;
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
