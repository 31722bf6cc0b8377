// The loader image's segment-table parse (BuildSegmentTable). The input is the
// image. It lies at the very end of a heap block of its exact size, and the
// table is a heap block of exactly kSegmentTableSize entries, so ASan reports
// a read past the image or a write past the table.
//
// Checked beyond ASan and UBSan, against the image's layout:
// - the result is 1 exactly when the image begins with 0x11; otherwise only
//   entry 0 changes and the count keeps its value;
// - the count is 1..8192 and the entries cut the image into consecutive
//   segments from offset 0, each inside the image;
// - how the parse ended fits where the entries stop: Complete at the image's
//   end or at a byte that is not a data tag (which gets an entry past the
//   count when there is room), Truncated with no entry past the count,
//   TableFull at 8192.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "link/image/SegmentTable.h"

namespace {

constexpr SegmentEntry kUntouched{0xDEADBEEF, 0xBEEF};
constexpr uint32_t kUntouchedCount = 0xC0C0C0C0;

bool Same(const SegmentEntry& a, const SegmentEntry& b) {
    return a.offset == b.offset && a.length == b.length;
}

// Returns where the last counted segment ends.
uint32_t CheckSegments(const SegmentEntry* table, uint32_t count, uint32_t length) {
    FUZZ_CHECK(count >= 1 && count <= kSegmentTableSize);
    FUZZ_CHECK(Same(table[0], SegmentEntry{0, 1}));
    uint32_t end = 0;
    for (uint32_t k = 0; k < count; ++k) {
        FUZZ_CHECK(table[k].offset == end);
        FUZZ_CHECK(table[k].length <= length - end);
        end += table[k].length;
    }
    return end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    const auto length = static_cast<uint32_t>(size);
    const std::unique_ptr<uint8_t[]> image(new uint8_t[length]);
    if (length > 0) {
        std::memcpy(image.get(), data, length);
    }
    const std::unique_ptr<SegmentEntry[]> table(new SegmentEntry[kSegmentTableSize]);
    std::fill(table.get(), table.get() + kSegmentTableSize, kUntouched);
    uint32_t count = kUntouchedCount;
    SegmentParseEnd end = SegmentParseEnd::Complete;

    const int result = BuildSegmentTable(image.get(), length, table.get(), &count, &end);

    if (length == 0 || image[0] != 0x11) {
        FUZZ_CHECK(result == 0 && end == SegmentParseEnd::NotAnImage);
        FUZZ_CHECK(count == kUntouchedCount && Same(table[0], SegmentEntry{0, 1}));
        FUZZ_CHECK(Same(table[1], kUntouched));
        return 0;
    }
    FUZZ_CHECK(result == 1);
    const uint32_t covered = CheckSegments(table.get(), count, length);
    switch (end) {
    case SegmentParseEnd::Complete:
        if (covered < length) { // stopped at a byte where a data tag belongs
            FUZZ_CHECK(image[covered] != 0x33);
            if (count < kSegmentTableSize) {
                FUZZ_CHECK(Same(table[count], SegmentEntry{covered, 1}));
            }
        }
        break;
    case SegmentParseEnd::Truncated: // the image ends inside, or just before, a field it needs
        FUZZ_CHECK(count == kSegmentTableSize || Same(table[count], kUntouched));
        break;
    case SegmentParseEnd::TableFull:
        FUZZ_CHECK(count == kSegmentTableSize);
        break;
    case SegmentParseEnd::NotAnImage:
        FUZZ_CHECK(false);
    }
    return 0;
}
