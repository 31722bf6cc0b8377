#pragma once
// SHA-256 (FIPS 180-4), fed in pieces, so a loader image is hashed as it is
// read and never needs a second pass over its bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    CSha256();
    void Update(const uint8_t* data, size_t length);
    // The digest of everything fed so far; the hasher must not be fed afterwards.
    Digest Final();

    // 64 lower-case hex digits.
    static std::string Hex(const Digest& digest);
    // The digest of one buffer, as hex.
    static std::string HexOf(const uint8_t* data, size_t length);

    // Whether the processor's SHA instructions are used (where it has them;
    // on by default). Tests turn them off to check the portable rounds too.
    static void AllowHardware(bool allow);
    static bool UsesHardware();

private:
    void Block(const uint8_t* block);
    void Blocks(const uint8_t* data, size_t count);

    std::array<uint32_t, 8> m_state;
    uint8_t m_buffer[64] = {};
    size_t m_buffered = 0;
    uint64_t m_total = 0; // bytes fed
};
