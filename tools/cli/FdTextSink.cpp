/*
 * Passes text to a descriptor, optionally escaped first, and keeps track of whether the last line
 * is still open. Escaped and plain text meet in Put, which wipes the progress line, writes, and
 * then has it redrawn. The first failed write sets m_broken, and PutText drops everything after
 * that.
 */
#include "FdTextSink.h"

#include "ConsoleIo.h"
#include "ProgressLine.h"
#include "link/platform/WriteAll.h"

void CFdTextSink::PutText(const char* text, int length) {
    if (m_broken || length <= 0) {
        return;
    }
    if (!m_escape) {
        Put(text, static_cast<size_t>(length));
        return;
    }
    m_shown.clear();
    m_escaper.Filter(text, static_cast<size_t>(length), &m_shown);
    Put(m_shown.data(), m_shown.size());
}

void CFdTextSink::Put(const char* text, size_t length) {
    if (length == 0) {
        return; // an unfinished character, held
    }
    if (m_progress != nullptr) {
        m_progress->WipeForText();
    }
    if (!WriteAll(m_fd, text, length)) {
        m_broken = true;
        return;
    }
    const bool lineOpen = text[length - 1] != '\n';
    m_lineOpen.store(lineOpen, std::memory_order_relaxed);
    if (m_progress != nullptr) {
        // From the end back to the last line break only: a few bytes a line.
        size_t k = length;
        while (k > 0 && text[k - 1] != '\n' && text[k - 1] != '\r') {
            --k;
        }
        // A break restarts the count, otherwise it goes on: "ab\ncde" stops at k = 3 and gives
        // column 3, then "fg" gives 5.
        m_column = (k > 0 ? 0 : m_column) + (length - k);
        m_progress->RedrawAfterText(lineOpen, m_column);
    }
}

void CFdTextSink::FinishLine() {
    if (m_escape && !m_broken) {
        m_shown.clear();
        m_escaper.Flush(&m_shown);
        Put(m_shown.data(), m_shown.size());
    }
    // True means End's line feed also closed the text's line; a second one would leave an empty
    // row.
    if (m_progress != nullptr && m_progress->End()) {
        m_lineOpen.store(false, std::memory_order_relaxed);
    }
    if (m_lineOpen.load(std::memory_order_relaxed)) {
        PutText("\n", 1);
    }
}
