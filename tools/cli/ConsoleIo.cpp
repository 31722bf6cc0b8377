/*
 * Both waits rest on poll: a zero timeout for writing only when ready, an endless one for input or
 * cancel.
 */
#include "ConsoleIo.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

void UseBinaryStandardOutput() {}

bool IsInteractive(int fd) {
    return isatty(fd) != 0;
}

void SayIfWritable(int fd, const char* text) {
    pollfd out{fd, POLLOUT, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t n = write(fd, text, std::strlen(text));
    }
}

ByteRead ReadByteUnlessCancelled(int fd, const CWakeEvent& cancel, char* out) {
    for (;;) {
        pollfd fds[2] = {{cancel.Handle(), POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ByteRead::EndOfInput;
        }
        // Checked before fd is read, so a byte arriving together with the cancel stays unread.
        if (fds[0].revents != 0) {
            return ByteRead::Cancelled;
        }
        // A hang-up wakes poll even without POLLIN; read then returns 0 or an error, which ends
        // the input.
        const ssize_t n = read(fd, out, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return n == 1 ? ByteRead::Byte : ByteRead::EndOfInput;
    }
}
