#pragma once
// Writing a whole buffer to a descriptor: again after a signal interrupted
// the call (EINTR) and for what a short write left, on Linux also after
// waiting while a descriptor someone else made non-blocking is full (EAGAIN).
// On Windows the C runtime's descriptors, in pieces of at most 1 GiB (it
// counts in unsigned int).

#include <cstddef>
#include <functional>
#include <sys/types.h>

// write(2)'s contract; tests put a failing one in its place.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// One write(2) (_write on Windows) of up to size bytes.
ssize_t WriteOnce(int fd, const void* data, size_t size);

// Writes all size bytes of data to fd. True when all went; false when a
// write failed or took nothing, with errno saying why (EIO for nothing taken).
// *written (when given) is the count that went either way.
bool WriteAll(int fd, const void* data, size_t size, size_t* written = nullptr);
// The same through write instead of WriteOnce.
bool WriteAllWith(const WriteCall& write, int fd, const void* data, size_t size,
                  size_t* written = nullptr);
