#pragma once
// The 80x25 teletype grid behind the terminal view.
//
// PutText interprets BEL, BS, LF and CR and stores every other byte at the
// cursor, wrapping as soon as column 79 is written and scrolling the whole
// grid at the bottom. The worker writes, the user interface thread reads:
// both go through one lock. The model records which cells changed since the
// reader last took them (single cells, or everything after a scroll) and
// calls the update handler once per batch, so the widget can coalesce repaints.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/LinkHost.h"

struct TerminalChanges {
    bool all = false;        // a scroll: every cell
    std::bitset<2000> cells; // single cells stored since the last take
    bool Any() const { return all || cells.any(); }
};

class CTerminalModel : public ITextSink {
public:
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;

    CTerminalModel(); // blank grid, cursor at row 0, column 0

    void PutText(const char* text, int length) override;

    // What the view's creation leaves: the 2000 spaces written through the
    // emulation, so the cursor ends at row 24, column 0.
    void WriteStartScreen();

    // Called on the writing thread, outside the lock.
    void SetBellHandler(std::function<void()> handler);
    // Called on the writing thread, outside the lock, at the first change
    // after the last TakeChanges (so at most once per pending repaint).
    void SetUpdateHandler(std::function<void()> handler);

    // Copies the grid and cursor out (a null pointer skips that part) and
    // returns what changed since the last call, which clears the changes.
    TerminalChanges TakeChanges(char grid[kRows][kCols], int* cursorRow, int* cursorCol);

    std::string Row(int row) const; // the 80 bytes of a row; empty outside 0..24
    int CursorRow() const;
    int CursorCol() const;

private:
    void PutByte(uint8_t b, int& bells); // under the lock
    void LineFeed();                     // under the lock

    mutable std::mutex m_mutex;
    char m_grid[kRows][kCols];
    int m_cursorCol = 0;
    int m_cursorRow = 0;
    TerminalChanges m_changes;
    bool m_updatePending = false;
    // Shared so that PutText can take a handler out under the lock and call
    // it after releasing it, even if the handler is replaced meanwhile.
    std::shared_ptr<const std::function<void()>> m_bell;
    std::shared_ptr<const std::function<void()>> m_update;
};
