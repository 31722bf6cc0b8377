// The simulator's bitwise checksums against known values and the engine's table.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SimChecksums.h"
#include "link/serialno/Crc16.h"

namespace {

TEST(SimCrc16Arc, KnownValues) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SimCrc16Arc(digits, 9), 0xBB3D);
    // CRC-16/ARC starts from 0 and has no final XOR, so no bytes leave 0. The null pointer goes
    // with length 0.
    EXPECT_EQ(SimCrc16Arc(nullptr, 0), 0);
    const struct {
        uint8_t bytes[8];
        uint16_t crc;
    } records[] = {
        {{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}, 0x01BC},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, 0x1040},
        {{0x00, 0x0F, 0x42, 0x41, 0x00, 0x00, 0x00, 0x07}, 0xEF8D},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}, 0xB061},
    };
    for (const auto& record : records) {
        EXPECT_EQ(SimCrc16Arc(record.bytes, 8), record.crc);
    }
}

TEST(SimCrc16Arc, AgreesWithTheEnginesTable) {
    std::mt19937 random(7);
    // Lengths run 0, 13, 26 up to 299, so the empty buffer is compared too. The fixed seed gives
    // the same bytes on each run, which makes a failure repeatable.
    for (unsigned length = 0; length < 300; length += 13) {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        EXPECT_EQ(SimCrc16Arc(bytes.data(), bytes.size()), Crc16(bytes.data(), length));
    }
}

TEST(SimCrc32, KnownValues) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SimCrc32(digits, 9), 0xCBF43926u);
    // CRC-32 starts from all ones and inverts at the end, so the two cancel to 0 when there are no
    // bytes.
    EXPECT_EQ(SimCrc32(nullptr, 0), 0u);
}

} // namespace
