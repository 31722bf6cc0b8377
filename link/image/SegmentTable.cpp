#include "SegmentTable.h"

#include <initializer_list>
#include <optional>

namespace {

constexpr uint8_t kShortTag = 0x22;
constexpr uint8_t kDataTag = 0x33;

// Walks the image field by field, one entry per field. Invariant:
// m_pos <= m_length, so the bytes left are m_length - m_pos and no position
// arithmetic can wrap. An entry is added only for a field that lies wholly
// inside the image and only while the table has room.
class SegmentParser {
public:
    SegmentParser(const uint8_t* image, uint32_t length, SegmentEntry* table)
        : m_image(image), m_length(length), m_table(table) {}

    // Parses everything after the header tag, whose entry 0 is already written.
    SegmentParseEnd Run();
    uint32_t Count() const { return m_next; }

private:
    enum class Step { Ok, Truncated, TableFull };

    bool Has(uint32_t bytes) const { return bytes <= m_length - m_pos; }
    // Adds one entry per field, in order, moving past each; stops at the
    // first field that runs past the image's end or finds the table full.
    Step Fields(std::initializer_list<uint32_t> lengths);
    // Returns the parse's end, or nothing when the next block may follow.
    std::optional<SegmentParseEnd> ParseBlock();
    SegmentParseEnd MissingDataTag();

    static SegmentParseEnd Stop(Step why) {
        return why == Step::Truncated ? SegmentParseEnd::Truncated : SegmentParseEnd::TableFull;
    }

    const uint8_t* m_image;
    uint32_t m_length;
    SegmentEntry* m_table;
    uint32_t m_pos = 1;
    uint32_t m_next = 1; // index of the next entry, and the count of valid entries
};

SegmentParser::Step SegmentParser::Fields(std::initializer_list<uint32_t> lengths) {
    for (const uint32_t bytes : lengths) {
        if (!Has(bytes)) {
            return Step::Truncated;
        }
        if (m_next >= kSegmentTableSize) {
            return Step::TableFull;
        }
        m_table[m_next++] = SegmentEntry{m_pos, static_cast<uint16_t>(bytes)};
        m_pos += bytes;
    }
    return Step::Ok;
}

SegmentParseEnd SegmentParser::Run() {
    if (!Has(1)) {
        return SegmentParseEnd::Truncated;
    }
    if (const Step step = Fields({1, m_image[m_pos]}); step != Step::Ok) {
        return Stop(step);
    }
    while (m_pos < m_length) {
        if (const std::optional<SegmentParseEnd> end = ParseBlock()) {
            return *end;
        }
    }
    return SegmentParseEnd::Complete;
}

// One block: [0x22, k, k bytes] 0x33, L (high byte first), L bytes, 2 trailer bytes.
std::optional<SegmentParseEnd> SegmentParser::ParseBlock() {
    if (m_image[m_pos] == kShortTag) {
        if (const Step step = Fields({1}); step != Step::Ok) {
            return Stop(step);
        }
        if (!Has(1)) {
            return SegmentParseEnd::Truncated;
        }
        if (const Step step = Fields({1, m_image[m_pos]}); step != Step::Ok) {
            return Stop(step);
        }
        if (!Has(1)) {
            return SegmentParseEnd::Truncated; // the image ends where the data tag belongs
        }
    }
    if (m_image[m_pos] != kDataTag) {
        return MissingDataTag();
    }
    if (const Step step = Fields({1}); step != Step::Ok) {
        return Stop(step);
    }
    if (!Has(2)) {
        return SegmentParseEnd::Truncated;
    }
    const uint32_t dataLength = (uint32_t{m_image[m_pos]} << 8) | m_image[m_pos + 1];
    if (const Step step = Fields({2, dataLength, 2}); step != Step::Ok) {
        return Stop(step);
    }
    return std::nullopt;
}

// Another byte stands where the data tag belongs: the parse ends there. That
// byte still gets an entry when there is room, but the count leaves it out.
SegmentParseEnd SegmentParser::MissingDataTag() {
    if (m_next < kSegmentTableSize) {
        m_table[m_next] = SegmentEntry{m_pos, 1};
    }
    return SegmentParseEnd::Complete;
}

} // namespace

int BuildSegmentTable(const uint8_t* image, uint32_t length, SegmentEntry* table, uint32_t* count,
                      SegmentParseEnd* end) {
    table[0] = SegmentEntry{0, 1}; // written before the first byte is looked at
    if (length == 0 || image[0] != kImageHeaderTag) {
        if (end != nullptr) {
            *end = SegmentParseEnd::NotAnImage;
        }
        return 0;
    }
    SegmentParser parser(image, length, table);
    const SegmentParseEnd how = parser.Run();
    *count = parser.Count();
    if (end != nullptr) {
        *end = how;
    }
    return 1;
}
