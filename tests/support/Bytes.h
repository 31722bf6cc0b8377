#pragma once
// The byte strings the tests send, expect and compare.

#include <cstdint>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
