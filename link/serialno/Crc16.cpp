#include "Crc16.h"

#include <array>

namespace {

// T[v]: v shifted right eight times, 0xA001 XORed in after each shift that
// dropped a 1 bit.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t reg = v;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1u) != 0 ? (reg >> 1) ^ 0xA001u : reg >> 1;
        }
        table[v] = reg;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0xC0C1u && kCrcTable[128] == 0xA001u && kCrcTable[255] == 0x4040u);

} // namespace

int Crc16(const uint8_t* data, unsigned count) {
    uint32_t reg = 0;
    for (unsigned i = 0; i < count; ++i) {
        reg = kCrcTable[(reg ^ data[i]) & 0xFFu] ^ (reg >> 8);
    }
    return static_cast<int>(reg);
}
