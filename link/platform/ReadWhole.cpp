/*
 * Gathers a file in pieces of up to 64 KiB, tracking the offset itself.
 */
#include "ReadWhole.h"

#include <cerrno>

#include "FileCalls.h"

bool ReadWhole(int fd, std::string* text, size_t limit) {
    text->clear();
    char chunk[65536];
    // A text of exactly limit bytes is read once more, which tells its end from a larger file.
    for (long long at = 0; text->size() <= limit;) {
        const long long n = ReadAt(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        text->append(chunk, static_cast<size_t>(n));
        at += n;
    }
    return true;
}
