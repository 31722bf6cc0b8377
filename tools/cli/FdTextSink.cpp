#include "FdTextSink.h"

#include "ConsoleIo.h"

void CFdTextSink::PutText(const char* text, int length) {
    if (m_broken || length <= 0) {
        return;
    }
    if (!WriteAllTo(m_fd, text, static_cast<size_t>(length))) {
        m_broken = true;
        return;
    }
    m_lineOpen = text[length - 1] != '\n';
}

void CFdTextSink::FinishLine() {
    if (m_lineOpen) {
        PutText("\n", 1);
    }
}
