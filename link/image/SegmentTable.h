#pragma once
// The loader image's block structure, cut into consecutive segments, one per
// field, in file order:
//   0x11, header length n, n header bytes, then blocks up to the end:
//   [0x22, k, k bytes]  0x33, L (2 bytes, high first), L bytes, 2 trailer bytes.

#include <cstdint>

struct SegmentEntry {
    uint32_t offset; // position of the segment's first byte in the image
    uint16_t length; // bytes in the segment
};

inline constexpr uint32_t kSegmentTableSize = 8192;
inline constexpr uint8_t kImageHeaderTag = 0x11; // the first byte of every loader image

// How a parse ended, beyond its result.
enum class SegmentParseEnd {
    Complete,   // every field up to the image's end, or a missing data tag
    NotAnImage, // the first byte is not 0x11 (or the image is empty)
    Truncated,  // the image ends inside a field; the table covers the fields before it
    TableFull,  // the fields need more than kSegmentTableSize entries; the table is full
};

// Parses length bytes at image into table (kSegmentTableSize entries) and
// stores the number of valid entries in *count. Returns 1 when the image
// begins with 0x11, 0 otherwise (then only entry 0 changes and *count keeps
// its value). Never reads outside the image or writes outside the table.
// Entries past the new count keep what an earlier parse left there.
// end, when given, receives how the parse ended.
int BuildSegmentTable(const uint8_t* image, uint32_t length, SegmentEntry* table, uint32_t* count,
                      SegmentParseEnd* end = nullptr);
