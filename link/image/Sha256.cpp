/*
 * Computes SHA-256 digests over data that arrives in pieces of any size. Update passes whole
 * 64-byte blocks straight from the caller's memory to Blocks and keeps a remainder in m_buffer
 * until later bytes complete it. Blocks runs either the processor's SHA instructions or the
 * portable Block; both advance the same eight words in m_state. Final feeds the padding through
 * Update as well, so it changes the state and must come last. The switch for the hardware path is
 * shared by all hashers in the process.
 */
#include "Sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Sha256X86.h"

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) {
    // n must stay within 1..31: with 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    return (x >> n) | (x << (32 - n));
}

uint32_t LoadBigEndian(const uint8_t* p) {
    // The casts come before the shifts because a uint8_t promotes to signed int, where a high byte
    // shifted by 24 could overflow. Bytes 61 62 63 80 give 0x61626380 on any host byte order.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::atomic<bool> g_allowHardware{true};

bool HardwarePresent() {
    // The processor is asked once, at the first call; later calls reuse the answer.
    static const bool present = Sha256HardwarePresent();
    return present;
}

} // namespace

void CSha256::AllowHardware(bool allow) {
    g_allowHardware.store(allow);
}

bool CSha256::UsesHardware() {
    return g_allowHardware.load() && HardwarePresent();
}

void CSha256::Blocks(const uint8_t* data, size_t count) {
    // Decided anew at each call. A change of the switch in the middle of a hash does no harm,
    // since both paths leave m_state in the same word order.
    if (UsesHardware()) {
        Sha256HardwareBlocks(m_state.data(), data, count, kRound);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        Block(data + 64 * i);
    }
}

CSha256::CSha256()
    : m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void CSha256::Block(const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = LoadBigEndian(block + 4 * i);
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 =
            h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 =
            (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The words shift from h upwards so that each takes its neighbour's value from before this
        // round; t1 and t2 are computed first for the same reason.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void CSha256::Update(const uint8_t* data, size_t length) {
    m_total += length;
    // Between calls m_buffered stays below 64. With 10 bytes held and 100 fed, 54 complete the
    // block and the last 46 are buffered.
    if (m_buffered > 0) {
        const size_t take = std::min(length, sizeof m_buffer - m_buffered);
        std::memcpy(m_buffer + m_buffered, data, take);
        m_buffered += take;
        data += take;
        length -= take;
        if (m_buffered < sizeof m_buffer) {
            return;
        }
        Blocks(m_buffer, 1);
        m_buffered = 0;
    }
    const size_t whole = length / 64;
    Blocks(data, whole);
    data += 64 * whole;
    length -= 64 * whole;
    if (length > 0) {
        std::memcpy(m_buffer, data, length);
        m_buffered = length;
    }
}

CSha256::Digest CSha256::Final() {
    // Taken before the padding goes through Update, which adds to m_total.
    const uint64_t bits = m_total * 8;
    // 72 bytes is the longest tail: with 56 bytes buffered, pad is 64 and the length adds 8. With
    // 3 buffered, pad is 53 and the tail 61, filling one block exactly.
    uint8_t tail[72] = {0x80};
    // Padding to 56 bytes past a block boundary, then the length in bits, big-endian.
    const size_t pad = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i) {
        tail[pad + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    Update(tail, pad + 8);
    Digest out{};
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(m_state[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(m_state[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(m_state[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(m_state[i]);
    }
    return out;
}

std::string CSha256::Hex(const Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

std::string CSha256::HexOf(const uint8_t* data, size_t length) {
    CSha256 hasher;
    hasher.Update(data, length);
    return Hex(hasher.Final());
}
