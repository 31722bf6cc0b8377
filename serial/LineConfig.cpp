#include "LineConfig.h"

// The kernel's termios2 and its flag bits; <termios.h> must not come in here.
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// Unix98 pseudo-terminal slaves use majors 136..143; old BSD-style slaves use 3.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr unsigned kBsdPtySlaveMajor = 3;

uint32_t SizeBits(uint8_t dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

bool BuildLineTermios(const LineFields& fields, LineTermios* out) {
    if (out == nullptr || !LineFieldsValid(fields)) {
        return false;
    }
    LineTermios line;
    line.cflag = CREAD | CLOCAL | HUPCL | BOTHER | SizeBits(fields.dataBits);
    if (fields.parity != kParityNone) {
        line.cflag |= PARENB;
    }
    if (fields.parity == kParityOdd) {
        line.cflag |= PARODD;
    }
    // One and a half (5 data bits only) and two stop bits are both CSTOPB.
    if (fields.stopBits != kStopBitsOne) {
        line.cflag |= CSTOPB;
    }
    if (fields.flowControl == kFlowHardware) {
        line.cflag |= CRTSCTS;
    }
    // XOn/XOff (kFlowXonXoff) is never put on the line: the STB's binary frames
    // carry 0x11 and 0x13 in their lengths and offsets, and a driver that
    // took them for flow control would swallow them and stall our replies.
    line.startChar = kXon;
    line.stopChar = kXoff;
    line.minChars = 1;
    line.timeTenths = 0;
    line.ispeed = fields.baudRate;
    line.ospeed = fields.baudRate;
    *out = line;
    return true;
}

bool DeviceKeptLine(const LineTermios& wanted, const LineTermios& got, bool pseudoTerminal) {
    if (wanted.ispeed != got.ispeed || wanted.ospeed != got.ospeed) {
        return false;
    }
    uint32_t cflagKept = CSTOPB | CRTSCTS;
    if (!pseudoTerminal) {
        cflagKept |= CSIZE | PARENB | PARODD;
    }
    const uint32_t iflagKept = IXON | IXOFF;
    return (wanted.cflag & cflagKept) == (got.cflag & cflagKept) &&
           (wanted.iflag & iflagKept) == (got.iflag & iflagKept);
}

int ApplyLineTermios(int fd, const LineTermios& line) {
    termios2 tio{};
    // Start from the device's own structure so that the line discipline and
    // the control characters not named here stay as they are.
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    tio.c_iflag = line.iflag;
    tio.c_oflag = line.oflag;
    tio.c_cflag = line.cflag;
    tio.c_lflag = line.lflag;
    tio.c_ispeed = line.ispeed;
    tio.c_ospeed = line.ospeed;
    tio.c_cc[VSTART] = line.startChar;
    tio.c_cc[VSTOP] = line.stopChar;
    tio.c_cc[VMIN] = line.minChars;
    tio.c_cc[VTIME] = line.timeTenths;
    return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
}

int ReadLineTermios(int fd, LineTermios* line) {
    termios2 tio{};
    if (line == nullptr) {
        return EINVAL;
    }
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    line->iflag = tio.c_iflag;
    line->oflag = tio.c_oflag;
    line->cflag = tio.c_cflag;
    line->lflag = tio.c_lflag;
    line->ispeed = tio.c_ispeed;
    line->ospeed = tio.c_ospeed;
    line->startChar = tio.c_cc[VSTART];
    line->stopChar = tio.c_cc[VSTOP];
    line->minChars = tio.c_cc[VMIN];
    line->timeTenths = tio.c_cc[VTIME];
    return 0;
}

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned devMajor = major(st.st_rdev);
    return devMajor == kBsdPtySlaveMajor ||
           (devMajor >= kPtySlaveMajorFirst && devMajor <= kPtySlaveMajorLast);
}
