/*
 * Builds reproducible test data in memory. MakeTestImage writes the header and lets AppendBlock
 * add each block, whose bytes come from a generator seeded by the block's index alone, so a block
 * does not depend on how many others there are. MakeSerialList builds its text separately.
 */
#include "TestImage.h"

#include <cstring>

namespace {

// xorshift32: the same bytes on every machine and every run.
class BytePattern {
public:
    // A zero state would stay zero under xorshift and yield nothing but zero bytes, hence the
    // substitute.
    explicit BytePattern(uint32_t seed) : m_state(seed == 0 ? 0x9E3779B9u : seed) {}
    uint8_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return static_cast<uint8_t>(m_state >> 24);
    }

private:
    uint32_t m_state;
};

void AppendBlock(Bytes& image, uint32_t index, const TestImageRecipe& recipe) {
    // The product wraps modulo 2^32; as the multiplier is odd, different indexes still get
    // different seeds. Short field and data draw on this one sequence, so a non-empty short field
    // also changes the data bytes after it.
    BytePattern pattern((index + 1) * 2654435761u);
    if (recipe.shortFields && index % 2 == 0) {
        const uint32_t k = (index * 7) % 24;
        image.push_back(0x22);
        image.push_back(static_cast<uint8_t>(k));
        for (uint32_t i = 0; i < k; ++i) {
            image.push_back(pattern.Next());
        }
    }
    // Index 1 gives 16 + 53 = 69; the range is 16 to 215. A dataSize of 0 or more overrides this,
    // and the empty block too.
    uint32_t length = 16 + (index * 53) % 200;
    if (recipe.dataSize >= 0) {
        length = static_cast<uint32_t>(recipe.dataSize);
    } else if (index == 4) {
        length = 0;
    }
    image.push_back(0x33);
    image.push_back(static_cast<uint8_t>(length >> 8));
    image.push_back(static_cast<uint8_t>(length & 0xFF));
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = pattern.Next();
        image.push_back(byte);
        sum = static_cast<uint16_t>(sum + byte);
    }
    image.push_back(static_cast<uint8_t>(sum >> 8));
    image.push_back(static_cast<uint8_t>(sum & 0xFF));
}

} // namespace

Bytes MakeTestImage(const TestImageRecipe& recipe) {
    static const char kHeader[] = "DVKova test image";
    const size_t headerLength = std::strlen(kHeader);
    Bytes image;
    image.push_back(0x11);
    image.push_back(static_cast<uint8_t>(headerLength));
    for (size_t i = 0; i < headerLength; ++i) {
        image.push_back(static_cast<uint8_t>(kHeader[i]));
    }
    for (uint32_t i = 0; i < recipe.blocks; ++i) {
        AppendBlock(image, i, recipe);
    }
    return image;
}

bool MakeSerialList(uint32_t count, int32_t first, int32_t second, std::string* text) {
    // Checking the last number is enough, since they only rise. The count > 0 test keeps count - 1
    // from wrapping; a first of 2147483647 passes with count 1 and fails with 2, leaving *text
    // untouched.
    if (count > 0 && static_cast<int64_t>(first) + (count - 1) > INT32_MAX) {
        return false;
    }
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        out +=
            std::to_string(static_cast<int64_t>(first) + i) + "," + std::to_string(second) + "\n";
    }
    *text = out;
    return true;
}
