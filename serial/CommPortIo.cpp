// CCommPort: the worker's operations on the open device. Each one registers
// itself (BeginUse) so that Close waits for it instead of closing the
// descriptor under it, and each wait also watches the cancel eventfd so that
// Close never waits long.

#include "CommPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "EventFd.h"

namespace {

using Clock = std::chrono::steady_clock;

// The write time-out grows with the length; beyond this it means "no limit"
// in practice and must not overflow the clock.
constexpr uint64_t kLongestWriteMs = 30ull * 24 * 3600 * 1000;

constexpr short kDeviceGone = POLLHUP | POLLERR | POLLNVAL;

int QueuedBytes(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

std::string LossReason(short revents) {
    if ((revents & POLLHUP) != 0) {
        return "the device went away (hang-up)";
    }
    if ((revents & POLLERR) != 0) {
        return "the device went away (device error)";
    }
    return "the device went away (invalid descriptor)";
}

// Milliseconds left for poll, at least 1 while any time is left; -1 for none.
std::optional<int> PollTimeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return std::nullopt;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

// Waits until the device takes bytes again. False when the time-out ran out,
// Close cancelled the write, writes were aborted, or the device failed.
bool WaitWritable(int fd, int cancelFd, int abortFd, std::optional<Clock::time_point> deadline) {
    const std::optional<int> timeout = PollTimeout(deadline);
    if (!timeout) {
        return false;
    }
    pollfd fds[3] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}, {abortFd, POLLIN, 0}};
    const int ready = poll(fds, 3, *timeout);
    if (ready < 0) {
        return errno == EINTR;
    }
    return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[2].revents & POLLIN) == 0 &&
           (fds[0].revents & kDeviceGone) == 0;
}

// Hands all bytes to the driver. 1 once the write has started, even when the
// time-out, Close or a failure cut it short; 0 when the first attempt fails.
int WriteAll(int fd, int cancelFd, int abortFd, const uint8_t* data, uint32_t length,
             uint32_t multiplier) {
    std::optional<Clock::time_point> deadline;
    if (multiplier != 0) { // as on Windows, no multiplier means no time-out
        const uint64_t ms = std::min<uint64_t>(uint64_t{multiplier} * length, kLongestWriteMs);
        deadline = Clock::now() + std::chrono::milliseconds(ms);
    }
    uint32_t done = 0;
    bool started = false;
    while (done < length) {
        const ssize_t n = write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            started = true;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return started ? 1 : 0;
        }
        started = true; // the driver is full: the write is now pending
        if (!WaitWritable(fd, cancelFd, abortFd, deadline)) {
            return 1;
        }
    }
    return 1;
}

} // namespace

CCommPort::Use CCommPort::BeginUse() {
    std::lock_guard lock(m_mutex);
    if (!m_haveDevice || m_closing || m_connected.load() == 0) {
        return {};
    }
    ++m_busy;
    return Use{m_hComm, m_writeMultiplier, m_generation};
}

void CCommPort::EndUse() {
    std::lock_guard lock(m_mutex);
    if (--m_busy == 0) {
        m_idle.notify_all();
    }
}

uint32_t CCommPort::Read(void* buffer, uint32_t max) {
    if (buffer == nullptr || max == 0) {
        return 0;
    }
    const Use use = BeginUse();
    if (use.fd < 0) {
        return 0;
    }
    // The descriptor is non-blocking: this takes what is queued, up to max,
    // and leaves the rest queued.
    ssize_t n;
    do {
        n = read(use.fd, buffer, max);
    } while (n < 0 && errno == EINTR);
    EndUse();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

int CCommPort::Write(const void* buffer, uint32_t length) {
    if (buffer == nullptr && length != 0) {
        return 0;
    }
    const Use use = BeginUse();
    if (use.fd < 0) {
        return 0;
    }
    const int result = WriteAll(use.fd, m_cancelFd, m_abortFd, static_cast<const uint8_t*>(buffer),
                                length, use.multiplier);
    EndUse();
    return result;
}

void CCommPort::AbortWrites() {
    SignalEvent(m_abortFd);
}

void CCommPort::Purge() {
    const Use use = BeginUse();
    if (use.fd < 0) {
        return;
    }
    (void)tcflush(use.fd, TCIOFLUSH);
    EndUse();
}

int CCommPort::WaitForInput(int timeoutMs, int wakeFd) {
    const int timeout = timeoutMs < 0 ? -1 : timeoutMs;
    const Use use = BeginUse();
    if (use.fd < 0) {
        // Closed: only an Open (or a close finishing), the caller's wake-up or
        // the time-out ends the wait.
        pollfd fds[2] = {{m_stateFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
            DrainEvent(m_stateFd);
        }
        return 0;
    }
    pollfd fds[4] = {
        {use.fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}, {m_stateFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int result = 0;
    std::string lost;
    if (poll(fds, 4, timeout) > 0) {
        if ((fds[2].revents & POLLIN) != 0) {
            DrainEvent(m_stateFd);
        }
        const short device = fds[0].revents;
        if ((fds[1].revents & POLLIN) != 0) {
            result = 0; // Close is under way and finishes the port
        } else if ((device & kDeviceGone) != 0) {
            // Bytes that came before the hang-up are still read first.
            if (QueuedBytes(use.fd) > 0) {
                result = 1;
            } else {
                lost = LossReason(device);
            }
        } else if ((device & POLLIN) != 0) {
            result = 1;
        }
    }
    EndUse();
    if (!lost.empty() && CloseDevice(use.generation, Error::DeviceLost, lost)) {
        // This thread knows of the close it made; its next wait must wait.
        DrainEvent(m_stateFd);
        if (m_onLost) {
            m_onLost();
        }
        return -1;
    }
    return result;
}

int CCommPort::WaitForInput(int timeoutMs, const CWakeEvent& wake) {
    return WaitForInput(timeoutMs, wake.Handle());
}
