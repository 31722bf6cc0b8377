#pragma once
// The line configuration of a Windows COM port, as its DCB holds it.
//
// Pure functions, so that tests check them without a device: one builds the
// DCB for the port's six fields, the other judges what GetCommState read back.

#include <windows.h>

#include "LineFields.h"

// Fills *out from base (the device's own DCB, so that the fields not named
// here stay as the driver has them): binary mode, the speed, data bits,
// parity (checked when not none), stop bits (StopBitsCode, whose numbers
// are the DCB's own), DTR on, no abort on error. kFlowHardware sets CTS out
// and RTS handshaking in; otherwise RTS is held low. kFlowXonXoff sets
// nothing: the STB's binary frames carry 0x11 and 0x13, which software flow
// control would swallow; fOutX and fInX are always off.
// False, leaving *out alone, when the fields name no line (LineFieldsProblem).
bool BuildLineDcb(const LineFields& fields, const DCB& base, DCB* out);

// True when the device kept what was asked: speed, data bits, parity, stop
// bits and the flow-control flags (fOutX and fInX both off).
bool DeviceKeptDcb(const DCB& wanted, const DCB& got);
