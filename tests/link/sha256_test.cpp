// SHA-256 against the FIPS 180-4 examples, and fed in pieces that straddle
// its 64-byte blocks and its padding.

#include <gtest/gtest.h>

#include <string>

#include "link/image/Sha256.h"

namespace {

std::string HexOfText(const std::string& text) {
    return CSha256::HexOf(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Each test runs on the processor's SHA instructions (where it has them) and
// on the portable rounds.
class Sha256 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && (CSha256::AllowHardware(true), !CSha256::UsesHardware())) {
            GTEST_SKIP() << "this processor has no SHA instructions";
        }
        CSha256::AllowHardware(GetParam());
    }
    void TearDown() override { CSha256::AllowHardware(true); }
};

INSTANTIATE_TEST_SUITE_P(Rounds, Sha256, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Hardware" : "Portable";
                         });

struct Vector {
    std::string message;
    const char* digest;
};

TEST_P(Sha256, GivesTheStandardsDigests) {
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mn"
         "opqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(HexOfText(v.message), v.digest) << v.message.size() << " bytes";
    }
}

// Lengths around the padding's edges (55, 56, 64 bytes) fed in uneven pieces
// give the digest of the whole, so an image hashed chunk by chunk as it is
// read is hashed right whatever the read sizes.
TEST_P(Sha256, PiecesGiveTheDigestOfTheWhole) {
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string message(length, '\0');
        for (size_t i = 0; i < length; ++i) {
            message[i] = static_cast<char>(i * 7 + 3);
        }
        for (size_t piece : {1u, 3u, 63u, 64u, 100u}) {
            CSha256 hasher;
            for (size_t at = 0; at < length; at += piece) {
                const size_t n = std::min(piece, length - at);
                hasher.Update(reinterpret_cast<const uint8_t*>(message.data()) + at, n);
            }
            EXPECT_EQ(CSha256::Hex(hasher.Final()), HexOfText(message))
                << length << " bytes in pieces of " << piece;
        }
    }
}

} // namespace
