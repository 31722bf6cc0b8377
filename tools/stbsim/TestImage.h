#pragma once
// Deterministic test files for the tests and the demo: a loader image of
// several blocks (with and without short fields) and a serial-number list.

#include <cstdint>
#include <string>

#include "SimFrames.h"

struct TestImageRecipe {
    uint32_t blocks = 4;
    bool shortFields = false; // blocks 1, 3, 5, ... (1-based) get a short field
    int dataSize = -1;        // -1: varied data lengths; otherwise every data body this long
};

// Header tag 0x11, header length and body ("DVKova test image"), then the blocks:
// [0x22 k body] 0x33 L(2, high first) body trailer(2). Without dataSize, block i
// (1-based) has a data body of 16 + ((i - 1) x 53 mod 200) bytes, except block 5,
// whose body is empty; the short field of block i has (i - 1) x 7 mod 24 bytes, so
// the first one is empty. Bodies are pseudo-random but the same on every run;
// the trailer is the 16-bit sum of the data body, high byte first.
Bytes MakeTestImage(const TestImageRecipe& recipe);

// count lines "first+i,second\n" (i from 0). False when the numbers would
// leave the 32-bit signed range.
bool MakeSerialList(uint32_t count, int32_t first, int32_t second, std::string* text);
