#include "FdTextSink.h"

#include "ProgressLine.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

void CFdTextSink::PutText(const char* text, int length) {
    if (m_progress != nullptr) {
        m_progress->WipeForText();
    }
    int done = 0;
    while (!m_broken && done < length) {
        const ssize_t n = write(m_fd, text + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            m_lineOpen = text[done - 1] != '\n';
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // A descriptor someone else made non-blocking: wait until it takes more.
            pollfd out{m_fd, POLLOUT, 0};
            (void)poll(&out, 1, -1);
        } else {
            m_broken = true;
        }
    }
    if (m_progress != nullptr) {
        // From the end back to the last line break only: a few bytes a line.
        int k = done;
        while (k > 0 && text[k - 1] != '\n' && text[k - 1] != '\r') {
            --k;
        }
        m_column = (k > 0 ? 0 : m_column) + static_cast<size_t>(done - k);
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
