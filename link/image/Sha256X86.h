#pragma once
// The SHA-256 block function on the processor's SHA extensions, where it has them.

#include <cstddef>
#include <cstdint>

// True when this processor runs Sha256HardwareBlocks (x86-64 with SHA, SSE4.1, SSSE3).
bool Sha256HardwarePresent();

// Hashes blocks 64-byte blocks at data into state; rounds are the 64 round constants.
void Sha256HardwareBlocks(uint32_t state[8], const uint8_t* data, size_t blocks,
                          const uint32_t rounds[64]);
