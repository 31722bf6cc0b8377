#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, start 0, no final XOR), table driven.

#include <cstdint>

// Returns the checksum of count bytes at data (0 for none).
int Crc16(const uint8_t* data, unsigned count);
