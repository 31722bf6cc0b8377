#pragma once
// The 80x25 teletype grid behind the terminal view.
//
// PutText interprets BEL, BS, LF and CR and stores every other byte at the
// cursor, scrolling the whole grid at the bottom. The wrap is lazy, as in
// other terminals: a character stored in column 79 leaves the cursor there,
// and only the next character that needs a cell moves it to the next row, so
// a line of exactly 80 characters followed by CR LF leaves no empty row.
//
// Rows that scroll off the top are kept, up to kHistoryLines, for the view's
// scroll-back. Lines are numbered from the first row the screen ever showed:
// the screen's top row is line ScreenTop(), its bottom row ScreenTop() + 24,
// and the oldest line still held is OldestLine().
//
// The worker writes, the user interface thread reads: both go through one
// lock. The model records which cells changed since the
// reader last took them (single cells, or everything after a scroll) and
// calls the update handler once per batch, so the widget can coalesce repaints.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Scrollback.h"
#include "link/api/LinkHost.h"

struct TerminalChanges {
    bool all = false;        // a scroll: every cell
    std::bitset<2000> cells; // single cells stored since the last take
    int64_t screenTop = 0;   // the line number of row 0 at the take
    bool Any() const { return all || cells.any(); }
};

// A cell of the text: a line number (see CTerminalModel) and a column.
struct TextPos {
    int64_t line = 0;
    int col = 0;
    bool operator==(const TextPos&) const = default;
    bool operator<(const TextPos& other) const {
        return line != other.line ? line < other.line : col < other.col;
    }
};

class CTerminalModel : public ITextSink {
public:
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;
    static constexpr int kHistoryLines = 10000; // scrolled-off lines kept

    CTerminalModel(); // blank grid, cursor at row 0, column 0

    void PutText(const char* text, int length) override;

    // What the view's creation leaves: a blank screen with the cursor at
    // row 24, column 0, so text starts on the bottom row and scrolls up.
    void WriteStartScreen();

    // Called on the writing thread, outside the lock.
    void SetBellHandler(std::function<void()> handler);
    // Called on the writing thread, outside the lock, at the first change
    // after the last TakeChanges (so at most once per pending repaint).
    void SetUpdateHandler(std::function<void()> handler);

    // What the update handler does after a take.
    enum class AfterTake {
        Notify, // the next change calls it
        // The reader comes back on its own after a take that found changes,
        // so while text keeps coming the handler stays quiet (no hand-over to
        // the reader's thread per repaint); a take that finds nothing lets
        // the next change call it again.
        ComeBackWhileChanging,
    };

    // Copies the grid and cursor out (a null pointer skips that part) and
    // returns what changed since the last call, which clears the changes.
    TerminalChanges TakeChanges(char grid[kRows][kCols], int* cursorRow, int* cursorCol,
                                AfterTake after = AfterTake::Notify);

    std::string Row(int row) const; // the 80 bytes of a row; empty outside 0..24
    int CursorRow() const;
    int CursorCol() const;

    int64_t ScreenTop() const;  // the line number of row 0
    int64_t OldestLine() const; // the first line still held (ScreenTop() when none scrolled off)
    // The 80 bytes of a held line, scroll-back or screen; empty when the line
    // is not held (pushed out, or below the screen).
    std::string Line(int64_t line) const;
    // The text from one cell to another, both included, in either order: one
    // line per line, trailing spaces dropped, a line the cursor wrapped joined
    // to the next without a line end. Lines no longer held are left out.
    std::string Text(TextPos from, TextPos to) const;

private:
    void PutByte(uint8_t b, int& bells);                                       // under the lock
    void LineFeed();                                                           // under the lock
    const TerminalLine* HeldLine(int64_t line, TerminalLine& screenRow) const; // under the lock

    mutable std::mutex m_mutex;
    char m_grid[kRows][kCols];
    bool m_wrapped[kRows] = {}; // the row's text goes on in the next row
    int m_cursorCol = 0;
    int m_cursorRow = 0;
    bool m_wrapPending = false; // a character was stored in column 79
    CScrollback m_history{kHistoryLines};
    int64_t m_screenTop = 0;
    TerminalChanges m_changes;
    bool m_updatePending = false;
    // Shared so that PutText can take a handler out under the lock and call
    // it after releasing it, even if the handler is replaced meanwhile.
    std::shared_ptr<const std::function<void()>> m_bell;
    std::shared_ptr<const std::function<void()>> m_update;
};
