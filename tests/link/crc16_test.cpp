/*
 * Checks Crc16 against fixed values and against a slow bitwise reference, first for each of the
 * 256 single bytes, then for 4099 pseudo-random bytes, where the register also carries over from
 * byte to byte. The fixed seed gives the same bytes on each run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "link/serialno/Crc16.h"

namespace {

// Bit by bit, straight from the definition of CRC-16/ARC.
int BitwiseCrc16(const std::vector<uint8_t>& bytes) {
    unsigned reg = 0;
    for (const uint8_t b : bytes) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            // Low bit first, so the polynomial 0x8005 is used bit-reversed as 0xA001. The single
            // byte 0x01 goes to 0xA001, then 0xF001, and ends at 0xC0C1 after eight steps.
            reg = (reg & 1u) != 0 ? (reg >> 1) ^ 0xA001u : reg >> 1;
        }
    }
    return static_cast<int>(reg);
}

TEST(Crc16, KnownValues) {
    const std::vector<uint8_t> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16(digits.data(), 9), 0xBB3D);
    EXPECT_EQ(Crc16(nullptr, 0), 0);
    EXPECT_EQ(Crc16(digits.data(), 0), 0);
    const uint8_t record[8] = {0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(Crc16(record, 8), 0x01BC);
}

TEST(Crc16, TableAgreesWithTheBitwiseDefinition) {
    for (unsigned v = 0; v < 256; ++v) {
        const std::vector<uint8_t> one{static_cast<uint8_t>(v)};
        ASSERT_EQ(Crc16(one.data(), 1), BitwiseCrc16(one)) << "byte " << v;
    }
    std::mt19937 random(12345);
    std::vector<uint8_t> bytes(4099);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    EXPECT_EQ(Crc16(bytes.data(), static_cast<unsigned>(bytes.size())), BitwiseCrc16(bytes));
}

} // namespace
