#include "LineDcb.h"

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

} // namespace

bool BuildLineDcb(const LineFields& fields, const DCB& base, DCB* out) {
    if (out == nullptr || !LineFieldsValid(fields)) {
        return false;
    }
    DCB dcb = base;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = fields.baudRate;
    dcb.ByteSize = fields.dataBits;
    dcb.Parity = fields.parity;     // NOPARITY 0, ODDPARITY 1, EVENPARITY 2
    dcb.StopBits = fields.stopBits; // ONESTOPBIT 0, ONE5STOPBITS 1, TWOSTOPBITS 2
    dcb.fBinary = TRUE;
    dcb.fParity = fields.parity != kParityNone ? TRUE : FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE; // an error must not stall every later read
    // XOn/XOff (kFlowXonXoff) is never put on the line: the STB's binary frames
    // carry 0x11 and 0x13 in their lengths and offsets, and a driver that
    // took them for flow control would swallow them and stall our replies.
    const bool hardware = fields.flowControl == kFlowHardware;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    dcb.fOutxCtsFlow = hardware ? TRUE : FALSE;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    *out = dcb;
    return true;
}

bool DeviceKeptDcb(const DCB& wanted, const DCB& got) {
    return wanted.BaudRate == got.BaudRate && wanted.ByteSize == got.ByteSize &&
           wanted.Parity == got.Parity && wanted.StopBits == got.StopBits &&
           wanted.fOutX == got.fOutX && wanted.fInX == got.fInX &&
           wanted.fOutxCtsFlow == got.fOutxCtsFlow &&
           (wanted.fRtsControl == RTS_CONTROL_HANDSHAKE) ==
               (got.fRtsControl == RTS_CONTROL_HANDSHAKE);
}
