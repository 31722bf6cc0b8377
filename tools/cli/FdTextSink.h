#pragma once
// The engine's text sink on a file descriptor (standard output): what the STB
// prints and the trace lines, byte for byte as they come, with one write(2)
// per PutText, so a reader at the other end of a pipe sees each line at once.

#include <cstddef>

#include "link/LinkHost.h"

class CProgressLine;

class CFdTextSink : public ITextSink {
public:
    explicit CFdTextSink(int fd) : m_fd(fd) {}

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
    // Whether the last byte written did not end its line (worker thread).
    bool LineOpen() const { return m_lineOpen; }
    // The column the text's line ends at, counted while a progress line is
    // set (bytes since the last carriage return or line feed).
    size_t Column() const { return m_column; }

private:
    int m_fd;
    bool m_broken = false;
    bool m_lineOpen = false; // the last byte written was not a line feed
    CProgressLine* m_progress = nullptr;
    size_t m_column = 0;
};
