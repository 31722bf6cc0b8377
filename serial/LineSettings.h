#pragma once
// A line's settings as one value: which port and how its line runs. The
// settings record gives it (CSettingCfg::GetLineSettings), the command line
// may change a field of it, and the port takes it whole
// (CCommPort::SetLineSettings). Header only, so that the record can speak it
// without the port.

#include <cstdint>

// The codes the line fields hold. The numbers are those the settings file's
// option tables and the port have always used, so nothing stored changes.
enum ParityCode : uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
// A code, not a count: 1 is one and a half stop bits (5 data bits only).
enum StopBitsCode : uint8_t { kStopBitsOne = 0, kStopBitsOneAndHalf = 1, kStopBitsTwo = 2 };
// XOn/XOff is kept as chosen but never put on the line: the STB's binary
// frames carry 0x11 and 0x13.
enum FlowCode : uint8_t { kFlowNone = 0, kFlowHardware = 1, kFlowXonXoff = 4 };
// What the settings dialog offers for flow control, in its list's order (the
// value column of FlowOptions), and the code each choice stands for.
enum FlowChoice : int32_t { kFlowChoiceNone = 0, kFlowChoiceXonXoff = 1, kFlowChoiceHardware = 2 };
// A code no line has: what a choice outside the list stands for; the port
// keeps the code it had.
inline constexpr uint8_t kFlowNoCode = 0xFF;

inline constexpr uint8_t FlowCodeOfChoice(int choice) {
    switch (choice) {
    case kFlowChoiceNone:
        return kFlowNone;
    case kFlowChoiceXonXoff:
        return kFlowXonXoff;
    case kFlowChoiceHardware:
        return kFlowHardware;
    default:
        return kFlowNoCode;
    }
}

// The five fields of the line itself, as the port stores and applies them.
struct LineFields {
    uint32_t baudRate = 115200;
    uint8_t dataBits = 8;            // 5..8
    uint8_t parity = kParityNone;    // ParityCode
    uint8_t stopBits = kStopBitsOne; // StopBitsCode
    uint8_t flowControl = kFlowNone; // FlowCode

    bool operator==(const LineFields&) const = default;
};

// The port and its line.
struct LineSettings {
    uint8_t portNumber = 1; // the N of "COMn"
    LineFields line;

    bool operator==(const LineSettings&) const = default;
};
