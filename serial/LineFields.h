#pragma once
// The six line fields as the port stores them, on every platform, and what
// can be said of them without a device.

#include <cstdint>
#include <string>

struct LineFields {
    uint32_t baudRate = 115200;
    uint8_t dataBits = 8;    // 5..8
    uint8_t parity = 0;      // 0 none, 1 odd, 2 even
    uint8_t stopBits = 0;    // 0 one, 1 one and a half (5 data bits only), 2 two
    uint8_t flowControl = 0; // 0 none, 4 XOn/XOff (kept, never applied), 1 hardware (RTS/CTS)
};

// Why the fields name no line, in words ("1.5 stop bits need 5 data bits, not
// 8"): speed 0, data bits outside 5..8, parity, stop bits or flow code out of
// range, or 1.5 stop bits with other than 5 data bits. Empty when they name one.
std::string LineFieldsProblem(const LineFields& fields);

// True when the fields name a line (LineFieldsProblem is empty).
bool LineFieldsValid(const LineFields& fields);

// "56000 bit/s, 8N1", "9600 bit/s, 5E1.5, XOn/XOff chosen, not applied",
// "115200 bit/s, 8N2, RTS/CTS".
std::string DescribeLine(const LineFields& fields);
