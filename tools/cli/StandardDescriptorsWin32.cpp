#include "StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

// A program started without a console (from a service, or with a stream
// closed) has no handle behind 0, 1 or 2: NUL takes their place.
bool ReserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) {
            continue; // open
        }
        const int taken = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (taken < 0) {
            return false;
        }
        if (taken != fd) {
            const bool moved = _dup2(taken, fd) == 0;
            _close(taken);
            if (!moved) {
                return false;
            }
        }
    }
    return true;
}
