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
    uint8_t flowControl = 0; // 0 none, 4 XOn/XOff, 1 hardware (RTS/CTS)
};

// True when the fields name a line: a nonzero speed, 5..8 data bits, parity,
// stop bits and flow code in range, and 1.5 stop bits only with 5 data bits.
bool LineFieldsValid(const LineFields& fields);

// "56000 bit/s, 8N1", "9600 bit/s, 5E1.5, XOn/XOff", "115200 bit/s, 8N2, RTS/CTS".
std::string DescribeLine(const LineFields& fields);
