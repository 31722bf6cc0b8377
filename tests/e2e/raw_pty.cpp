/*
 * Plays the far end of a serial line on the master of a pseudo-terminal. The master is
 * non-blocking, so Write and Read try the call first and poll only when it cannot proceed. If
 * set-up fails, the descriptor stays -1 and the slave path empty.
 */
#include "raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

RawPty::RawPty() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[PATH_MAX];
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0) {
        if (m_master >= 0) {
            close(m_master);
        }
        m_master = -1;
        return;
    }
    m_slavePath = name;
}

RawPty::~RawPty() {
    if (m_master >= 0) {
        close(m_master);
    }
}

void RawPty::Write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The buffer is full or a signal came: wait up to a second for room, then try again
            // whatever poll returned.
            pollfd fd{m_master, POLLOUT, 0};
            poll(&fd, 1, 1000);
        }
    }
}

Bytes RawPty::Read(size_t count, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, however many pieces the bytes come in.
    const auto deadline = Clock::now() + timeout;
    Bytes got;
    while (got.size() < count) {
        uint8_t buffer[256];
        // Never asks for more than is still missing, so later bytes stay queued for the next Read:
        // for a count of 300, at most 256, then 44 after a full first read.
        const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno != EAGAIN) {
            break; // the slave was closed (EIO)
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{m_master, POLLIN, 0};
        // The check on left comes first because a negative time-out would make poll wait for ever.
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            break;
        }
    }
    return got;
}
