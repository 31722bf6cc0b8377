// The kernel's termios2 shows any speed; <termios.h> must not come in here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "CliHarness.h"

uint32_t DeviceSpeed(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    return tio.c_ospeed;
}
