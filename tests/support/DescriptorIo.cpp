/*
 * Moves bytes through non-blocking descriptors by trying the call first and polling only when it
 * cannot proceed. WriteAll and ReadExactly each set one deadline for the whole call, so progress
 * does not extend it. ReadAvailable and Queued do not wait at all.
 */
#include "DescriptorIo.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/WaitFor.h"

bool WriteAll(int fd, const Bytes& bytes, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // A write may take only part of the bytes; the next one goes on from there.
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, deadline.MsLeft()) <= 0) {
            return false;
        }
    }
    return true;
}

Bytes ReadExactly(int fd, size_t count, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    Bytes got;
    while (got.size() < count) {
        uint8_t chunk[4096];
        // Never asks for more than is missing, so later bytes stay queued: a count of 5000 reads
        // at most 4096, then the remaining 904.
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, deadline.MsLeft()) <= 0) {
            break;
        }
    }
    return got;
}

Bytes ReadAvailable(int fd) {
    Bytes got;
    uint8_t chunk[4096];
    ssize_t n = 0;
    // Ends when read() reports EAGAIN, so fd must be non-blocking.
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

int Queued(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

bool WaitQueued(int fd, int count, std::chrono::milliseconds timeout) {
    // A pty hands bytes to the other side from a kernel worker, so they show
    // up a moment after the write.
    return WaitFor([fd, count] { return Queued(fd) >= count; }, timeout);
}
