/*
 * Checks how BuildSegmentTable cuts a byte image into a table of offset and length pairs. Each
 * test hands bytes to the fixture's Parse, which copies them against an unreadable page, runs the
 * builder, and leaves the table, the count and the end reason for the test to compare. These three
 * outlive a parse, so a test that needs a fresh table refills it with the marker first, while
 * others parse twice to see what the second run leaves alone. The cases cover well-formed shapes,
 * refused images, cuts at every byte, lengths that overrun, and a full table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "link/image/SegmentTable.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entry = std::pair<uint32_t, uint16_t>; // offset, length
using Entries = std::vector<Entry>;

// Marks an entry no parse has written. The images here stay far shorter than 0xDEADBEEF bytes, so
// no real entry can have this offset.
constexpr SegmentEntry kUntouched{0xDEADBEEF, 0xBEEF};
// Spare entries behind the table: a write up to 16 entries too far lands in memory the vector owns
// and shows up as a changed marker.
constexpr uint32_t kGuardEntries = 16;

// The image's last byte ends a page and the next page cannot be read, so a
// read past the image's end faults in any build.
class GuardedImage {
public:
    explicit GuardedImage(const Bytes& bytes) : m_length(static_cast<uint32_t>(bytes.size())) {
        // Protection works on whole pages, so the size is rounded up and one page added. With
        // 4096-byte pages a 25-byte image gets one data page and a mapping of 8192 bytes.
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (bytes.size() + page - 1) / page;
        m_mapLength = (dataPages + 1) * page;
        void* map =
            mmap(nullptr, m_mapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // ADD_FAILURE because gtest's fatal assertions can't be used in a constructor. m_map is
        // still null here, which tells the destructor there is nothing to unmap.
        if (map == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        m_map = static_cast<uint8_t*>(map);
        if (mprotect(m_map + dataPages * page, page, PROT_NONE) != 0) {
            ADD_FAILURE() << "mprotect failed";
        }
        // Places the image so that its last byte touches the unreadable page: 25 bytes on a
        // 4096-byte page start at 4071. An empty image has no data page, so its pointer is the
        // unreadable page itself and reading even one byte faults.
        m_data = m_map + dataPages * page - bytes.size();
        if (!bytes.empty()) {
            std::memcpy(m_data, bytes.data(), bytes.size());
        }
    }
    ~GuardedImage() {
        if (m_map != nullptr) {
            munmap(m_map, m_mapLength);
        }
    }
    // A copy would unmap the same pages a second time.
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    const uint8_t* Data() const { return m_data; }
    uint32_t Length() const { return m_length; }

private:
    uint8_t* m_map = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_mapLength = 0;
    uint32_t m_length;
};

// A table with guard entries behind it, and a count, that live across parses.
class SegmentTableTest : public ::testing::Test {
protected:
    // Runs one parse and returns the builder's result: 1 once the image opens with the header tag,
    // even if it is then cut short or fills the table, and 0 if it doesn't. Only end is reset
    // here; table and count keep what the previous parse left, which some tests rely on. The image
    // is unmapped on return, so results are compared as offsets.
    int Parse(const Bytes& bytes) {
        GuardedImage image(bytes);
        end = SegmentParseEnd::Complete;
        const int result =
            BuildSegmentTable(image.Data(), image.Length(), table.data(), &count, &end);
        for (uint32_t i = kSegmentTableSize; i < table.size(); ++i) {
            EXPECT_EQ(Of(table[i]), Of(kUntouched)) << "wrote past the table at " << i;
        }
        return result;
    }

    // Entries first..last-1 as pairs.
    Entries Range(uint32_t first, uint32_t last) const {
        Entries out;
        for (uint32_t i = first; i < last; ++i) {
            out.push_back(Of(table[i]));
        }
        return out;
    }

    // Looks only as far as the real table's size; Parse checks the guard entries behind it.
    bool UntouchedFrom(uint32_t first) const {
        for (uint32_t i = first; i < kSegmentTableSize; ++i) {
            if (Of(table[i]) != Of(kUntouched)) {
                return false;
            }
        }
        return true;
    }

    static Entry Of(const SegmentEntry& e) { return {e.offset, e.length}; }

    std::vector<SegmentEntry> table =
        std::vector<SegmentEntry>(kSegmentTableSize + kGuardEntries, kUntouched);
    // A start value none of the expected counts equals, so a first parse that failed to set the
    // count would be noticed.
    uint32_t count = 4711;
    SegmentParseEnd end = SegmentParseEnd::Complete;
};

// A header with a 3-byte body (bytes 0 to 4), a block with a 2-byte short field and 4 data bytes
// (5 to 17), and a block without a short field and with 2 data bytes (18 to 24). Data lengths take
// two bytes, and two trailer bytes follow each data body.
const Bytes kWorkedImage{0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2,
                         0x33, 0x00, 0x04, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2,
                         0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};

// Three entries for the header (tag, length, body), three more for a short field, and four for the
// data part (tag, length, body, trailer): 3 + 3 + 4 + 4 = 14. Each entry starts where the one
// before it ends.
const Entries kWorkedEntries{{0, 1},  {1, 1},  {2, 3},  {5, 1},  {6, 1},  {7, 2},  {9, 1},
                             {10, 2}, {12, 4}, {16, 2}, {18, 1}, {19, 2}, {21, 2}, {23, 2}};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SegmentTableTest, WorkedExample) {
    EXPECT_EQ(Parse(kWorkedImage), 1);
    EXPECT_EQ(count, 14u);
    EXPECT_EQ(end, SegmentParseEnd::Complete);
    EXPECT_EQ(Range(0, 14), kWorkedEntries);
    EXPECT_TRUE(UntouchedFrom(14));
}

// written: every entry the parse writes, the uncounted last one included.
struct ShapeCase {
    const char* name;
    Bytes image;
    uint32_t count;
    Entries written;
};

TEST_F(SegmentTableTest, ImageShapes) {
    // The data body starts at 5, so the trailer's offset is 5 + 65535 = 65540, which no longer
    // fits in 16 bits.
    Bytes bigBody{0x11, 0x00, 0x33, 0xFF, 0xFF};
    bigBody.resize(bigBody.size() + 0xFFFF, 0x5A);
    bigBody.insert(bigBody.end(), {0xF1, 0xF2});
    Entries workedPlusTail = kWorkedEntries;
    workedPlusTail.push_back({25, 1});

    // A byte that is neither tag, where a tag is due, ends the parse as Complete: it is written as
    // a one-byte entry but not counted. With 0x44 at offset 3, {3, 1} is written and the count
    // stays 3. Empty bodies still get an entry, of length 0, so the next entry has the same
    // offset. Length bytes 01 02 mean 258; read the other way round they would give 513 and
    // overrun the image.
    const ShapeCase cases[] = {
        {"trailing byte where a block should start", Concat(kWorkedImage, {0x00}), 14,
         workedPlusTail},
        {"header followed by neither tag",
         {0x11, 0x01, 0xA1, 0x44, 0x00},
         3,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"short field followed by another byte",
         {0x11, 0x01, 0xA1, 0x22, 0x01, 0xB1, 0x55, 0x00},
         6,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {"two short fields in a row",
         {0x11, 0x01, 0xA1, 0x22, 0x01, 0xB1, 0x22, 0x01, 0xB2, 0x33, 0x00, 0x00, 0xF1, 0xF2},
         6,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {"empty header body and empty data body",
         {0x11, 0x00, 0x33, 0x00, 0x00, 0xF1, 0xF2},
         7,
         {{0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 2}, {5, 0}, {5, 2}}},
        {"empty short field",
         {0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x00, 0xF1, 0xF2},
         10,
         {{0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 1}, {4, 0}, {4, 1}, {5, 2}, {7, 0}, {7, 2}}},
        {"header only", {0x11, 0x02, 0xA1, 0xA2}, 3, {{0, 1}, {1, 1}, {2, 2}}},
        {"data length high byte first",
         Concat({0x11, 0x00, 0x33, 0x01, 0x02}, Bytes(0x0102 + 2, 0x5A)),
         7,
         {{0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 2}, {5, 0x0102}, {5 + 0x0102, 2}}},
        {"largest data body",
         bigBody,
         7,
         {{0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 2}, {5, 0xFFFF}, {5 + 0xFFFF, 2}}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(table.begin(), table.end(), kUntouched);
        EXPECT_EQ(Parse(c.image), 1);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(end, SegmentParseEnd::Complete);
        const auto written = static_cast<uint32_t>(c.written.size());
        EXPECT_EQ(Range(0, written), c.written);
        EXPECT_TRUE(UntouchedFrom(written));
    }
}

TEST_F(SegmentTableTest, NotAnImageChangesEntryZeroOnly) {
    // Before any image has parsed.
    count = 0;
    EXPECT_EQ(Parse({0x12, 0x03, 0xA1}), 0);
    EXPECT_EQ(end, SegmentParseEnd::NotAnImage);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Of(table[0]), (Entry{0, 1}));
    EXPECT_TRUE(UntouchedFrom(1));

    // After one: the count and entries 1 and up keep the first image's values.
    ASSERT_EQ(Parse(kWorkedImage), 1);
    // With the marker in entry 0, the comparison below passes only if the refused {0x00, 0x11}
    // writes {0, 1} there again.
    table[0] = kUntouched;
    for (const Bytes& image : {Bytes{0x00, 0x11}, Bytes{}}) {
        SCOPED_TRACE(image.size());
        EXPECT_EQ(Parse(image), 0);
        EXPECT_EQ(end, SegmentParseEnd::NotAnImage);
        EXPECT_EQ(count, 14u);
        EXPECT_EQ(Range(0, 14), kWorkedEntries);
    }
}

TEST_F(SegmentTableTest, ShorterImageKeepsEarlierEntriesPastItsCount) {
    ASSERT_EQ(Parse(kWorkedImage), 1);
    EXPECT_EQ(Parse({0x11, 0x01, 0xA1, 0x33, 0x00, 0x01, 0xC1, 0xF1, 0xF2}), 1);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(Range(0, 7), (Entries{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 1}, {7, 2}}));
    // Entries past the new count are leftovers of the longer image, so a reader of the table must
    // stop at the count.
    EXPECT_EQ(Range(7, 14), Entries(kWorkedEntries.begin() + 7, kWorkedEntries.end()));
}

// Cut the worked example after every byte: the table holds exactly the fields
// that lie wholly inside the cut, nothing else is written, and the parse ends
// Complete only where a cut falls between blocks.
TEST_F(SegmentTableTest, EveryCutOfTheWorkedExample) {
    // Starts at 1, since an empty image is refused rather than truncated.
    for (uint32_t cut = 1; cut <= kWorkedImage.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::fill(table.begin(), table.end(), kUntouched);
        ASSERT_EQ(Parse(Bytes(kWorkedImage.begin(), kWorkedImage.begin() + cut)), 1);
        uint32_t whole = 0;
        // The entries lie end to end, so the first one that passes the cut ends the search. At cut
        // 7 the entry {6, 1} still fits and {7, 2} does not, so five are expected.
        while (whole < kWorkedEntries.size() &&
               kWorkedEntries[whole].first + kWorkedEntries[whole].second <= cut) {
            ++whole;
        }
        EXPECT_EQ(count, whole);
        EXPECT_EQ(Range(0, whole), Entries(kWorkedEntries.begin(), kWorkedEntries.begin() + whole));
        EXPECT_TRUE(UntouchedFrom(whole));
        // The header ends at 5 and the blocks at 18 and 25. Cut 9 falls after a whole short field
        // but is still Truncated, because the data tag has to follow.
        const bool betweenBlocks = cut == 5 || cut == 18 || cut == 25;
        EXPECT_EQ(end, betweenBlocks ? SegmentParseEnd::Complete : SegmentParseEnd::Truncated);
    }
}

TEST_F(SegmentTableTest, LengthsRunningPastTheEnd) {
    struct Case {
        const char* name;
        Bytes image;
        uint32_t count;
    };
    // A field that overruns is neither counted nor written, but the tag and length before it are.
    // In the second case the body claims 255 bytes and one is there, leaving the two entries for
    // tag and length.
    const Case cases[] = {
        {"header tag alone", {0x11}, 1},
        {"header body past the end", {0x11, 0xFF, 0xA1}, 2},
        {"short field past the end", {0x11, 0x00, 0x22, 0xFF, 0xB1}, 5},
        {"image ends where the data tag belongs", {0x11, 0x00, 0x22, 0x01, 0xB1}, 6},
        {"data length cut", {0x11, 0x00, 0x33, 0xFF}, 4},
        {"largest data length, few bytes", {0x11, 0x00, 0x33, 0xFF, 0xFF, 0x00}, 5},
        {"trailer cut", {0x11, 0x00, 0x33, 0x00, 0x01, 0xC1, 0xF1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(table.begin(), table.end(), kUntouched);
        EXPECT_EQ(Parse(c.image), 1);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(end, SegmentParseEnd::Truncated);
        EXPECT_TRUE(UntouchedFrom(c.count));
    }
}

// 3 header entries + 2042 plain blocks (4 entries) + 3 blocks with a short
// field (7 entries) = 8192 entries exactly.
Bytes FullTableImage() {
    Bytes image{0x11, 0x00};
    for (int i = 0; i < 2042; ++i) {
        image.insert(image.end(), {0x33, 0x00, 0x00, 0xF1, 0xF2});
    }
    for (int i = 0; i < 3; ++i) {
        image.insert(image.end(), {0x22, 0x00, 0x33, 0x00, 0x00, 0xF1, 0xF2});
    }
    return image;
}

TEST_F(SegmentTableTest, TableHoldsAtMost8192Entries) {
    const Bytes full = FullTableImage();
    const auto fullLength = static_cast<uint32_t>(full.size());
    Bytes manyBlocks{0x11, 0x00};
    for (int i = 0; i < 10000; ++i) {
        manyBlocks.insert(manyBlocks.end(), {0x22, 0x01, 0xB1, 0x33, 0x00, 0x01, 0xC1, 0xF1, 0xF2});
    }
    Bytes lastTagOnly{0x11, 0x00};
    for (int i = 0; i < 2047; ++i) { // 8191 entries, then a block whose tag fills the table
        lastTagOnly.insert(lastTagOnly.end(), {0x33, 0x00, 0x00, 0xF1, 0xF2});
    }
    lastTagOnly.insert(lastTagOnly.end(), {0x33, 0x00, 0x00, 0xF1, 0xF2});

    struct Case {
        const char* name;
        Bytes image;
        SegmentParseEnd end;
    };
    // On a full table the next byte decides: a block's tag that finds no room gives TableFull,
    // while a stray byte ends the image as Complete and its entry is dropped. In manyBlocks the
    // table fills inside a block: 3 + 1169 * 7 = 8186 entries, and the next block has room for six
    // of its seven.
    const Case cases[] = {
        {"exactly full", full, SegmentParseEnd::Complete},
        {"one block more", Concat(full, {0x33, 0x00, 0x00, 0xF1, 0xF2}),
         SegmentParseEnd::TableFull},
        {"a short field more", Concat(full, {0x22, 0x00}), SegmentParseEnd::TableFull},
        {"a stray byte more (no room for its uncounted entry)", Concat(full, {0x44}),
         SegmentParseEnd::Complete},
        {"many more blocks", manyBlocks, SegmentParseEnd::TableFull},
        {"the last entry is a data tag", lastTagOnly, SegmentParseEnd::TableFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(table.begin(), table.end(), kUntouched);
        EXPECT_EQ(Parse(c.image), 1);
        EXPECT_EQ(count, kSegmentTableSize);
        EXPECT_EQ(end, c.end);
    }
    std::fill(table.begin(), table.end(), kUntouched);
    Parse(full);
    // The last slot must hold the final block's trailer, the image's last two bytes.
    EXPECT_EQ(Of(table[kSegmentTableSize - 1]), (Entry{fullLength - 2, 2}));
    std::fill(table.begin(), table.end(), kUntouched);
    Parse(lastTagOnly);
    // 3 + 2047 * 4 = 8191 entries come before it, so the last slot takes the tag of the block
    // after the 2047 five-byte ones, which start at offset 2.
    EXPECT_EQ(Of(table[kSegmentTableSize - 1]), (Entry{2 + 2047 * 5, 1}));
}

} // namespace
