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

enum class WaitOutcome { Writable, TimedOut, Cancelled, Aborted, DeviceGone, Failed };

// Waits until the device takes bytes again, the time-out runs out, Close
// cancels the write, writes are aborted, or the device fails.
WaitOutcome WaitWritable(int fd, int cancelFd, int abortFd,
                         std::optional<Clock::time_point> deadline) {
    const std::optional<int> timeout = PollTimeout(deadline);
    if (!timeout) {
        return WaitOutcome::TimedOut;
    }
    pollfd fds[3] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}, {abortFd, POLLIN, 0}};
    const int ready = poll(fds, 3, *timeout);
    if (ready < 0) {
        return errno == EINTR ? WaitOutcome::Writable : WaitOutcome::Failed;
    }
    if (ready == 0) {
        return WaitOutcome::TimedOut;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        return WaitOutcome::Cancelled;
    }
    if ((fds[2].revents & POLLIN) != 0) {
        return WaitOutcome::Aborted;
    }
    return (fds[0].revents & kDeviceGone) != 0 ? WaitOutcome::DeviceGone : WaitOutcome::Writable;
}

// A write that timed out under hardware flow control with CTS low was held
// by the STB (or by a cable that does not carry CTS), not by the driver.
WriteResult::Fault TimeOutFault(int fd) {
    termios line{};
    int lines = 0;
    if (tcgetattr(fd, &line) == 0 && (line.c_cflag & CRTSCTS) != 0 &&
        ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CTS) == 0) {
        return WriteResult::Fault::HeldByCts;
    }
    return WriteResult::Fault::TimedOut;
}

WriteResult::Fault WriteErrorFault(int error) {
    return error == EIO || error == ENXIO || error == ENODEV ? WriteResult::Fault::DeviceGone
                                                             : WriteResult::Fault::Failed;
}

// Hands all bytes to the driver; says how many it took and why it stopped short.
// Unlike WriteAll (link/platform/WriteAll.h) it gives up at the write time-out, on
// Close and on AbortWrites.
WriteResult WriteToDevice(int fd, int cancelFd, int abortFd, const uint8_t* data, uint32_t length,
                          uint32_t multiplier) {
    std::optional<Clock::time_point> deadline;
    // A multiplier of 0 (a speed above 1382400 bit/s) means no time-out.
    if (multiplier != 0) {
        const uint64_t ms = std::min<uint64_t>(uint64_t{multiplier} * length, kLongestWriteMs);
        deadline = Clock::now() + std::chrono::milliseconds(ms);
    }
    WriteResult result;
    while (result.written < length) {
        const ssize_t n = write(fd, data + result.written, length - result.written);
        if (n > 0) {
            result.written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            result.error = errno;
            result.fault = WriteErrorFault(errno);
            return result;
        }
        switch (WaitWritable(fd, cancelFd, abortFd, deadline)) {
        case WaitOutcome::Writable:
            break;
        case WaitOutcome::TimedOut:
            result.fault = TimeOutFault(fd);
            return result;
        case WaitOutcome::Cancelled:
            result.fault = WriteResult::Fault::Closed;
            return result;
        case WaitOutcome::Aborted:
            result.fault = WriteResult::Fault::Aborted;
            return result;
        case WaitOutcome::DeviceGone:
            result.fault = WriteResult::Fault::DeviceGone;
            return result;
        case WaitOutcome::Failed:
            result.error = errno;
            result.fault = WriteResult::Fault::Failed;
            return result;
        }
    }
    return result;
}

// Waits until the driver's output queue is empty: what was written has left
// the PC. Not tcdrain, which no Close or abort could interrupt and which a
// line held by flow control would keep waiting for ever: the queue is looked
// at about as often as it takes to send, and the wait gives up after the
// write time-out for what is still queued.
void WaitOutputSent(int fd, int cancelFd, int abortFd, uint32_t multiplier) {
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            return;
        }
        if (!deadline) {
            const uint64_t ms =
                std::min<uint64_t>(uint64_t{std::max(multiplier, 1u)} * queued, kLongestWriteMs);
            deadline = Clock::now() + std::chrono::milliseconds(ms);
        }
        const std::optional<int> left = PollTimeout(deadline);
        if (!left) {
            return;
        }
        // A byte takes about multiplier / 138 ms at the port's speed.
        const int64_t sendMs = std::max<int64_t>(1, int64_t{queued} * multiplier / 138);
        pollfd fds[2] = {{cancelFd, POLLIN, 0}, {abortFd, POLLIN, 0}};
        const int step = static_cast<int>(std::min<int64_t>(sendMs, *left));
        if (poll(fds, 2, step) != 0) {
            return; // Close, an abort, or a failed wait: the purge goes on without waiting
        }
    }
}

} // namespace

uint32_t CCommPort::ReadInUse(const Use& use, uint8_t* buffer, uint32_t max) {
    // The descriptor is non-blocking: this takes what is queued, up to max,
    // and leaves the rest queued.
    ssize_t n;
    do {
        n = read(use.device, buffer, max);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

WriteResult CCommPort::WriteInUse(const Use& use, const uint8_t* bytes, uint32_t length) {
    return WriteToDevice(use.device, m_cancel.Handle(), m_abort.Handle(), bytes, length,
                         use.multiplier);
}

void CCommPort::WaitSent() {
    const Use use = BeginUse();
    if (use.device < 0) {
        return;
    }
    WaitOutputSent(use.device, m_cancel.Handle(), m_abort.Handle(), use.multiplier);
    EndUse();
}

// The input only: an answer already written is never taken back.
void CCommPort::Purge() {
    const Use use = BeginUse();
    if (use.device < 0) {
        return;
    }
    (void)tcflush(use.device, TCIFLUSH);
    EndUse();
}

int CCommPort::WaitForInput(int timeoutMs, int wakeFd) {
    const int timeout = timeoutMs < 0 ? -1 : timeoutMs;
    const Use use = BeginUse();
    if (use.device < 0) {
        // Closed: only an Open (or a close finishing), the caller's wake-up or
        // the time-out ends the wait.
        pollfd fds[2] = {{m_state.Handle(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
            m_state.Clear();
        }
        return 0;
    }
    pollfd fds[4] = {{use.device, POLLIN, 0},
                     {m_cancel.Handle(), POLLIN, 0},
                     {m_state.Handle(), POLLIN, 0},
                     {wakeFd, POLLIN, 0}};
    int result = 0;
    std::string lost;
    if (poll(fds, 4, timeout) > 0) {
        if ((fds[2].revents & POLLIN) != 0) {
            m_state.Clear();
        }
        const short device = fds[0].revents;
        if ((fds[1].revents & POLLIN) != 0) {
            result = 0; // Close is under way and finishes the port
        } else if ((device & kDeviceGone) != 0) {
            // Bytes that came before the hang-up are still read first.
            if (QueuedBytes(use.device) > 0) {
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
        m_state.Clear();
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
