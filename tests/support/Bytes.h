#pragma once
// The byte strings the tests send, expect and compare.

#include <cstdint>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The STB's data request: STX, 02, length and offset least significant byte
// first, then etx (ETX unless a test damages it).
inline Bytes DataRequestFrame(uint32_t offset, uint32_t length, uint8_t etx = 0x03) {
    return {0x02,
            0x02,
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(offset & 0xFF),
            static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset >> 16),
            static_cast<uint8_t>(offset >> 24),
            etx};
}
