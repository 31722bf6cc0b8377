#include "FdTextSink.h"

#include "ConsoleIo.h"
#include "ProgressLine.h"

void CFdTextSink::PutText(const char* text, int length) {
    if (m_broken || length <= 0) {
        return;
    }
    if (m_progress != nullptr) {
        m_progress->WipeForText();
    }
    if (!WriteAllTo(m_fd, text, static_cast<size_t>(length))) {
        m_broken = true;
        return;
    }
    m_lineOpen = text[length - 1] != '\n';
    if (m_progress != nullptr) {
        // From the end back to the last line break only: a few bytes a line.
        int k = length;
        while (k > 0 && text[k - 1] != '\n' && text[k - 1] != '\r') {
            --k;
        }
        m_column = (k > 0 ? 0 : m_column) + static_cast<size_t>(length - k);
        m_progress->RedrawAfterText(m_lineOpen, m_column);
    }
}

void CFdTextSink::FinishLine() {
    if (m_progress != nullptr && m_progress->End()) {
        m_lineOpen = false;
    }
    if (m_lineOpen) {
        PutText("\n", 1);
    }
}
