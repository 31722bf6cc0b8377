/*
 * Both checksums are shifted out one bit at a time, lowest bit first, and no state is kept between
 * calls.
 */
#include "SimChecksums.h"

uint16_t SimCrc16Arc(const uint8_t* data, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // The outgoing bit decides the XOR, so it is saved before the shift. The single byte
            // 0x01 ends as 0xC0C1.
            const bool low = (crc & 1u) != 0;
            crc = static_cast<uint16_t>(crc >> 1);
            if (low) {
                crc = static_cast<uint16_t>(crc ^ 0xA001u);
            }
        }
    }
    return crc;
}

uint32_t SimCrc32(const uint8_t* data, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    // With no input the two inversions cancel and the result is 0.
    return crc ^ 0xFFFFFFFFu;
}
