#include "SafeOpen.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

int Fail(int err, const std::string& words, std::string* why) {
    if (why != nullptr) {
        *why = words;
    }
    errno = err;
    return -1;
}

// What an open that follows no link says about a link: ELOOP, which reads as
// "too many levels of symbolic links" and hides the reason.
int FailOpen(int err, const std::string& path, int flags, std::string* why) {
    if (err == ELOOP && (flags & O_NOFOLLOW) != 0) {
        struct stat st {};
        if (StatNoFollow(path, &st) == 0 && S_ISLNK(st.st_mode)) {
            return Fail(err, "a symbolic link, not followed", why);
        }
    }
    return Fail(err, std::strerror(err), why);
}

} // namespace

std::string NotRegularWords(unsigned statMode) {
    const char* kind = nullptr;
    if (S_ISREG(statMode)) {
        return {};
    }
    if (S_ISFIFO(statMode)) {
        kind = "a FIFO";
    } else if (S_ISCHR(statMode) || S_ISBLK(statMode)) {
        kind = "a device";
    } else if (S_ISDIR(statMode)) {
        kind = "a directory";
    } else if (S_ISSOCK(statMode)) {
        kind = "a socket";
    } else if (S_ISLNK(statMode)) {
        return "a symbolic link, not followed";
    } else {
        kind = "a special file";
    }
    return std::string(kind) + ", not a regular file";
}

int OpenRegularFile(const std::string& path, int flags, unsigned mode, std::string* why) {
    // Before the open: a device or FIFO is refused without being opened at all.
    struct stat before {};
    const bool follow = (flags & O_NOFOLLOW) == 0;
    if ((follow ? stat(path.c_str(), &before) : StatNoFollow(path, &before)) == 0 &&
        !S_ISREG(before.st_mode)) {
        return Fail(S_ISDIR(before.st_mode) ? EISDIR : EINVAL, NotRegularWords(before.st_mode),
                    why);
    }
    const int fd =
        open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        return FailOpen(errno, path, flags, why);
    }
    // The file may have changed kind between the look and the open.
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int err = errno;
        close(fd);
        return Fail(err, std::strerror(err), why);
    }
    if (!S_ISREG(opened.st_mode)) {
        close(fd);
        return Fail(S_ISDIR(opened.st_mode) ? EISDIR : EINVAL, NotRegularWords(opened.st_mode),
                    why);
    }
    if (!MakeBlocking(fd)) {
        const int err = errno;
        close(fd);
        return Fail(err, std::strerror(err), why);
    }
    return fd;
}
