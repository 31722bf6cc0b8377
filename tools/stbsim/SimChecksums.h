#pragma once
// Checksums the simulator computes on its own, bit by bit, so that it checks
// the PC's table-driven code rather than repeating it.

#include <cstddef>
#include <cstdint>

// CRC-16/ARC: reflected polynomial 0xA001, start 0, no final XOR.
uint16_t SimCrc16Arc(const uint8_t* data, size_t count);

// CRC-32 as zip and zlib compute it (reflected 0xEDB88320, start and final XOR all ones);
// names a received image in one short value.
uint32_t SimCrc32(const uint8_t* data, size_t count);
