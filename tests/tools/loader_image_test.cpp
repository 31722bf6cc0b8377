// The test image generator and the simulator's field walker against the
// engine's own parse of the block structure (BuildSegmentTable).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LoaderFieldWalker.h"
#include "TestImage.h"
#include "link/image/SegmentTable.h"

namespace {

struct Field {
    uint32_t offset;
    uint32_t length;
    bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Field& f) {
    return out << "{" << f.offset << ", " << f.length << "}";
}

// Walks an image the way the simulator fetches it, reading each field from the bytes.
std::vector<Field> Walk(const Bytes& image, std::string* error) {
    LoaderFieldWalker walker(static_cast<uint32_t>(image.size()));
    std::vector<Field> fields;
    while (walker.NextFits()) {
        fields.push_back({walker.Offset(), walker.Length()});
        walker.Accept(image.data() + walker.Offset());
    }
    *error = walker.Error();
    return fields;
}

std::vector<Field> EngineSegments(const Bytes& image, SegmentParseEnd* end) {
    static SegmentEntry table[kSegmentTableSize];
    uint32_t count = 0;
    EXPECT_EQ(
        BuildSegmentTable(image.data(), static_cast<uint32_t>(image.size()), table, &count, end),
        1);
    std::vector<Field> fields;
    for (uint32_t i = 0; i < count; ++i) {
        fields.push_back({table[i].offset, table[i].length});
    }
    return fields;
}

struct ImageCase {
    const char* name;
    TestImageRecipe recipe;
};

class GeneratedImage : public ::testing::TestWithParam<ImageCase> {};

// Every generated image is well formed: the engine cuts it into exactly the
// fields the simulator will ask for, consecutive up to the last byte.
TEST_P(GeneratedImage, EngineAndWalkerAgreeOnEveryField) {
    const TestImageRecipe recipe = GetParam().recipe;
    const Bytes image = MakeTestImage(recipe);
    ASSERT_EQ(image[0], 0x11);

    SegmentParseEnd end{};
    const std::vector<Field> engine = EngineSegments(image, &end);
    EXPECT_EQ(end, SegmentParseEnd::Complete);
    const uint32_t withShort = recipe.shortFields ? (recipe.blocks + 1) / 2 : 0;
    EXPECT_EQ(engine.size(), 3 + 7 * withShort + 4 * (recipe.blocks - withShort));

    std::string error;
    EXPECT_EQ(Walk(image, &error), engine);
    EXPECT_EQ(error, "");

    uint32_t next = 0;
    for (const Field& f : engine) {
        EXPECT_EQ(f.offset, next);
        next = f.offset + f.length;
    }
    EXPECT_EQ(next, image.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedImage,
                         ::testing::Values(ImageCase{"HeaderOnly", {0, false, -1}},
                                           ImageCase{"SixPlainBlocks", {6, false, -1}},
                                           ImageCase{"SixBlocksWithShortFields", {6, true, -1}},
                                           ImageCase{"ManyBlocks", {300, true, -1}},
                                           ImageCase{"EmptyBodies", {3, true, 0}},
                                           ImageCase{"LargestBodies", {2, false, 65535}}),
                         [](const auto& param) { return std::string(param.param.name); });

// The tests and the demo rely on the generator covering the odd shapes: an
// empty short field, an empty data body, and frame bytes inside the bodies.
TEST(GeneratedImage, CoversEmptyFieldsAndFrameBytes) {
    const Bytes image = MakeTestImage({6, true, -1});
    std::string error;
    const std::vector<Field> fields = Walk(image, &error);
    ASSERT_EQ(error, "");
    // Block 1 (fields 3..9): short tag, k = 0, empty short body, data tag, ...
    EXPECT_EQ(image[fields[3].offset], 0x22);
    EXPECT_EQ(fields[5].length, 0u);
    // Block 5 carries a short field too (odd blocks do) and an empty data body.
    bool emptyData = false;
    for (size_t i = 1; i < fields.size(); ++i) {
        if (image[fields[i - 1].offset] == 0x00 && fields[i - 1].length == 2 &&
            image[fields[i - 1].offset + 1] == 0x00 && fields[i].length == 0) {
            emptyData = true;
        }
    }
    EXPECT_TRUE(emptyData);
    EXPECT_NE(std::find(image.begin() + 19, image.end(), 0x02), image.end());
    EXPECT_NE(std::find(image.begin() + 19, image.end(), 0x03), image.end());
    EXPECT_EQ(MakeTestImage({6, true, -1}), image) << "the same recipe gives the same bytes";
}

// The image of the worked example: header with a 3-byte body, a block with a
// short field, a block without one.
const Bytes kExample = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2,
                        0x33, 0x00, 0x04, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2,
                        0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};

TEST(LoaderFieldWalker, WalksTheWorkedExampleFieldByField) {
    std::string error;
    const std::vector<Field> expected = {{0, 1},  {1, 1},  {2, 3},  {5, 1},  {6, 1},
                                         {7, 2},  {9, 1},  {10, 2}, {12, 4}, {16, 2},
                                         {18, 1}, {19, 2}, {21, 2}, {23, 2}};
    EXPECT_EQ(Walk(kExample, &error), expected);
    EXPECT_EQ(error, "");
}

struct BrokenCase {
    const char* name;
    Bytes image;
    size_t fieldsBeforeError;
    const char* errorPart;
};

class BrokenImage : public ::testing::TestWithParam<BrokenCase> {};

// A boot loader that meets a broken structure stops with a reason; it never
// asks for bytes past the image's end.
TEST_P(BrokenImage, StopsWithAReason) {
    std::string error;
    const std::vector<Field> fields = Walk(GetParam().image, &error);
    EXPECT_EQ(fields.size(), GetParam().fieldsBeforeError);
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
    for (const Field& f : fields) {
        EXPECT_LE(f.offset + f.length, GetParam().image.size());
    }
}

Bytes WithTrailingZero() {
    Bytes image = kExample;
    image.push_back(0x00);
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenImage,
    ::testing::Values(
        BrokenCase{"Empty", {}, 0, "empty"},
        BrokenCase{"NoHeaderTag", {0x12, 0x00, 0x33}, 1, "header tag 11 expected at offset 0"},
        BrokenCase{"NoBlockTag", {0x11, 0x01, 0xA1, 0x44, 0x00}, 4, "offset 3, found 44"},
        BrokenCase{"NoDataTagAfterShortField",
                   {0x11, 0x01, 0xA1, 0x22, 0x01, 0xB1, 0x55, 0x00},
                   7,
                   "data tag 33 expected at offset 6, found 55"},
        BrokenCase{"TwoShortFields",
                   {0x11, 0x00, 0x22, 0x00, 0x22, 0x00},
                   7,
                   "data tag 33 expected at offset 4"},
        BrokenCase{"EndsInsideHeaderBody", {0x11, 0x05, 0xA1}, 2, "inside the header body"},
        BrokenCase{"EndsInsideDataBody",
                   {0x11, 0x00, 0x33, 0x00, 0x04, 0xC1},
                   5,
                   "inside the data body at offset 5"},
        BrokenCase{"EndsInsideTrailer", {0x11, 0x00, 0x33, 0x00, 0x00, 0xF1}, 6, "trailer"},
        BrokenCase{"TrailingByte", WithTrailingZero(), 15, "offset 25, found 00"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SerialListGenerator, WritesConsecutiveRecordsAndRefusesOverflow) {
    std::string text;
    ASSERT_TRUE(MakeSerialList(3, 1000001, 7, &text));
    EXPECT_EQ(text, "1000001,7\n1000002,7\n1000003,7\n");
    ASSERT_TRUE(MakeSerialList(2, 2147483646, -2147483647 - 1, &text));
    EXPECT_EQ(text, "2147483646,-2147483648\n2147483647,-2147483648\n");
    EXPECT_FALSE(MakeSerialList(3, 2147483646, 0, &text));
    ASSERT_TRUE(MakeSerialList(0, 5, 5, &text));
    EXPECT_EQ(text, "");
}

} // namespace
