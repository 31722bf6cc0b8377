#pragma once
// The frames the simulated STB sends, byte for byte, and a hex dump for its output lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/api/LinkTypes.h"

using Bytes = std::vector<uint8_t>;

// 02 01 03: the STB announces itself (both modes).
Bytes StartFrame();

// 02 03 03: the STB asks for the time.
Bytes TimeRequestFrame();

// 02 02 L0 L1 F0 F1 F2 F3 03: length and offset least significant byte first.
Bytes DataRequestFrame(uint16_t length, uint32_t offset);

// 02 34 03 (serial data request) and 02 44 03 (erase data request).
Bytes SerialDataRequestFrame();
Bytes EraseDataRequestFrame();

// The PC's start acknowledgement 02 01 x 03 for a given x.
Bytes StartAckFrame(uint8_t ack);

// "02 45 AA" style: upper-case pairs separated by single spaces.
std::string HexBytes(const uint8_t* data, size_t count);
