/*
 * Repeats single writes until the buffer is out or one fails for good. The loop takes the write
 * call as a parameter, and WriteAll is that loop run with WriteOnce.
 */
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

ssize_t WriteOnce(int fd, const void* data, size_t size) {
#ifdef _WIN32
    // The caller goes on with the rest.
    return ::_write(fd, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
#else
    return ::write(fd, data, size);
#endif
}

bool WriteAll(int fd, const void* data, size_t size, size_t* written) {
    return WriteAllWith(WriteOnce, fd, data, size, written);
}

bool WriteAllWith(const WriteCall& write, int fd, const void* data, size_t size, size_t* written) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
#ifndef _WIN32
        if (n < 0 && errno == EAGAIN) {
            // Waits without a time-out for room, then writes again; a signal during the poll only
            // leads to another try.
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
        }
#endif
        // A write that returns 0 sets no errno, so the caller would otherwise read a stale one.
        if (n == 0) {
            errno = EIO;
        }
        ok = false;
        break;
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}
