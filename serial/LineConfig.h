#pragma once
// The line configuration of a tty, as the kernel's termios2 holds it.
//
// The pure functions build the raw configuration for the port's six line
// fields and judge what a device read back; tests check them without a
// device. The device functions apply a configuration in one TCSETS2 call and
// read it back with TCGETS2. No termios type appears here: <asm/termbits.h>
// (termios2, BOTHER) clashes with <termios.h>, so the kernel's structure stays
// inside LineConfig.cpp. The flag bits are the kernel's (CSTOPB, CRTSCTS, ...).

#include <cstdint>

#include "LineFields.h"

// termios2's fields in a type of our own. The speeds are in bit/s.
struct LineTermios {
    uint32_t iflag = 0;
    uint32_t oflag = 0;
    uint32_t cflag = 0;
    uint32_t lflag = 0;
    uint32_t ispeed = 0;
    uint32_t ospeed = 0;
    uint8_t startChar = 0;  // VSTART
    uint8_t stopChar = 0;   // VSTOP
    uint8_t minChars = 0;   // VMIN
    uint8_t timeTenths = 0; // VTIME
};

// Builds the raw line for the fields: no echo, no line editing, no character
// translation, receiver on, modem status lines ignored (CLOCAL), modem lines
// dropped on the last close (HUPCL), the speed as BOTHER with equal input and
// output speeds. kFlowHardware sets CRTSCTS. kFlowXonXoff sets nothing: the
// STB's binary frames carry 0x11 and 0x13, which software flow control would
// swallow; IXON and IXOFF are always clear. Stop bits 2, and 1.5 with 5 data
// bits, set CSTOPB.
// Returns false, leaving *out alone, when the fields name no line: speed 0,
// data bits outside 5..8, parity, stop bits or flow code out of range, or
// 1.5 stop bits with other than 5 data bits (see LineFieldsProblem).
bool BuildLineTermios(const LineFields& fields, LineTermios* out);

// True when the device kept what was asked: both speeds, CSTOPB, CRTSCTS,
// IXON and IXOFF (both clear) always; the character size and parity only when the device
// is no pseudo-terminal (a pseudo-terminal always reports CS8 without parity).
bool DeviceKeptLine(const LineTermios& wanted, const LineTermios& got, bool pseudoTerminal);

// Sets the configuration with one TCSETS2, keeping the line discipline and the
// control characters it does not name. 0 on success, else the errno.
int ApplyLineTermios(int fd, const LineTermios& line);

// Reads the device's configuration with TCGETS2. 0 on success, else the errno.
int ReadLineTermios(int fd, LineTermios* line);

// True when fd is the slave side of a pseudo-terminal.
bool IsPseudoTerminal(int fd);
