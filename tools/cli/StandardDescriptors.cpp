#include "StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool ReserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue; // open
        }
        // The lower numbers are taken by now, so the lowest free one is fd.
        const int taken = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (taken != fd) {
            if (taken >= 0) {
                close(taken);
                errno = EBADF;
            }
            return false;
        }
    }
    return true;
}
