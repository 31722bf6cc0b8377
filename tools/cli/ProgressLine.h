#pragma once
// The boot's progress on standard error for a person at a terminal: one line
// redrawn in place (a carriage return, the line, clear to its end), at most a
// few times a second, and ended with a line feed when the boot ends or before
// anything else is said there.
//
// When standard output is the same terminal, the STB's text and the trace
// lines share the screen with it: the line is wiped before such text is
// written and drawn again below it afterwards, so it stays the last row.
// Standard output itself only ever gets the STB's text and the trace lines.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "link/records/BootProgress.h"

class CFdTextSink;
class CQueuedOutput;

class CProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRepaintInterval{200};

    // fd: standard error, a terminal. sharesScreen: standard output is that
    // terminal too.
    CProgressLine(int fd, bool sharesScreen);

    // On the output's writer (see ShowProgressOnTerminal). textLineOpen: the
    // last text written to standard output did not end its line.
    void Show(const BootProgressState& state, bool textLineOpen);
    // Around each write to standard output (the output's writer): the line leaves
    // a shared screen before the text and comes back after it. Each costs one
    // flag test while no boot is shown.
    void WipeForText() {
        if (m_sharesScreen && m_shown.load(std::memory_order_relaxed)) {
            Wipe();
        }
    }
    // textColumn: where the text's line ends, so the cursor goes back there.
    void RedrawAfterText(bool textLineOpen, size_t textColumn) {
        m_textColumn.store(textColumn, std::memory_order_relaxed);
        if (m_wiped.load(std::memory_order_relaxed)) {
            Redraw(textLineOpen);
        }
    }
    // Any thread: the newest state is drawn if it was held back, and the line
    // is ended, so that whatever follows starts on a line of its own. True
    // when that line feed also ended the text's line on a shared screen.
    bool End();

    // Whether standard error and standard output are terminals, and the same one.
    static bool ErrorIsTerminal();
    static bool OutputSharesTerminal();

private:
    void Draw(const std::string& text, bool textLineOpen);
    void Wipe();
    void Redraw(bool textLineOpen);
    void Put(const std::string& bytes);

    int m_fd;
    bool m_sharesScreen;
    std::mutex m_mutex;
    std::atomic<bool> m_shown{false};    // a line is on the screen, not yet ended
    std::atomic<bool> m_wiped{false};    // wiped for text, to come back after it
    bool m_ownRow = false;               // it was drawn below an unfinished line of text
    std::string m_drawn;                 // the text on the screen, or wiped
    std::atomic<size_t> m_textColumn{0}; // where the text row ends
    std::string m_held;                  // the newest text, not yet drawn
    bool m_heldLineOpen = false;
    CRepaintGate m_gate{kRepaintInterval};
};

// When standard error is a terminal: a progress line there, told every change
// of progress and kept off view's rows. Null otherwise (nothing is shown).
// The line is drawn by output's writer, in order with the text, so that a
// terminal that stops taking bytes holds up neither the engine's worker nor
// the receive loop; changes that pile up meanwhile are drawn as the newest
// (a boot's start and end are each kept).
std::unique_ptr<CProgressLine> ShowProgressOnTerminal(CBootProgress& progress, CFdTextSink& view,
                                                      CQueuedOutput& output);
