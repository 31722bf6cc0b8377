#pragma once
// The engine's text sink on a file descriptor (standard output): what the STB
// prints and the trace lines, byte for byte as they come, with one write(2)
// per PutText, so a reader at the other end of a pipe sees each line at once.
// For a terminal the STB's escape and C1 control bytes can be shown escaped
// instead (see ControlEscaper.h). A write may wait as long as the reader
// does: the program calls it from CQueuedOutput's writer, never from the
// receive loop.

#include <atomic>
#include <cstddef>
#include <string>

#include "ControlEscaper.h"
#include "link/api/LinkHost.h"

class CProgressLine;

class CFdTextSink : public ITextSink {
public:
    // escapeControls: show ESC and the C1 controls escaped (a terminal).
    explicit CFdTextSink(int fd, bool escapeControls = false)
        : m_fd(fd), m_escape(escapeControls) {}

    // Writes all length bytes, going on after interruptions and partial
    // writes. Once the descriptor refuses (a closed pipe), the text is dropped
    // from then on; the link and the capture file go on.
    void PutText(const char* text, int length) override;

    // Ends the last line with a line feed if it has none (trace lines start
    // with "\r\n" and end without one), so that whatever follows the
    // program's output starts on a line of its own. Call once no PutText runs.
    void FinishLine();

    // A progress line on the same terminal, kept off the text's rows (see
    // ProgressLine.h). Set before the engine runs.
    void SetProgressLine(CProgressLine* line) { m_progress = line; }
    // Whether the last byte written did not end its line.
    bool LineOpen() const { return m_lineOpen.load(std::memory_order_relaxed); }
    // The column the text's line ends at, counted while a progress line is
    // set (bytes since the last carriage return or line feed).
    size_t Column() const { return m_column; }

private:
    void Put(const char* text, size_t length);

    int m_fd;
    bool m_escape;
    CControlEscaper m_escaper;
    std::string m_shown; // the escaped form of the text in hand
    bool m_broken = false;
    std::atomic<bool> m_lineOpen{false}; // the last byte written was not a line feed
    CProgressLine* m_progress = nullptr;
    size_t m_column = 0;
};
