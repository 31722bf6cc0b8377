#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/SerialNoSource.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test gets a directory of its own for its list files.
class SerialNoSourceTest : public ::testing::Test {
protected:
    std::string WriteList(const std::string& name, const std::string& content) {
        return m_temp.WriteFile(name, content);
    }

    // Opens a list holding content in a fresh source.
    void OpenList(CSerialNoSource& source, const std::string& content) {
        source.SetPath(WriteList("list.ser", content).c_str());
        ASSERT_EQ(source.Open(), 1);
    }

    // A list whose first record, 1,2, reads and whose second is refused: the
    // refusal stays with its problem, and the record 1,2 stays packed.
    void ExpectStopsAfterFirstRecord(const std::string& list, const std::string& problem);

    TempDir m_temp;
    fs::path m_dir = m_temp.Path();
};

Bytes Packed(const CSerialNoSource& source) {
    const uint8_t* record = source.GetRecord();
    for (unsigned i = CSerialNoSource::kPackedLength; i < CSerialNoSource::kRecordSize; ++i) {
        EXPECT_EQ(record[i], 0) << "byte " << i << " of the record is not clear";
    }
    return Bytes(record, record + CSerialNoSource::kPackedLength);
}

// The two numbers of a packed record, as they go on the wire.
Bytes Numbers(uint32_t first, uint32_t second) {
    return {static_cast<uint8_t>(first >> 24),  static_cast<uint8_t>(first >> 16),
            static_cast<uint8_t>(first >> 8),   static_cast<uint8_t>(first),
            static_cast<uint8_t>(second >> 24), static_cast<uint8_t>(second >> 16),
            static_cast<uint8_t>(second >> 8),  static_cast<uint8_t>(second)};
}

Bytes NumbersOf(const CSerialNoSource& source) {
    const Bytes packed = Packed(source);
    return Bytes(packed.begin(), packed.begin() + 8);
}

const Bytes kRecord12{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0xBC};

// Reads every record up to the first 0 and gives the first numbers.
std::vector<uint32_t> FirstNumbers(CSerialNoSource& source) {
    std::vector<uint32_t> out;
    for (int guard = 0; guard < 1000 && source.ReadRecord() == 1; ++guard) {
        const Bytes r = Packed(source);
        out.push_back(uint32_t{r[0]} << 24 | uint32_t{r[1]} << 16 | uint32_t{r[2]} << 8 | r[3]);
    }
    return out;
}

TEST_F(SerialNoSourceTest, PacksLines) {
    struct Case {
        const char* line;
        Bytes packed;
    };
    const Case cases[] = {
        {"1,2\n", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0xBC}},
        {"-1,0\n", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40}},
        {"1000001,7\n", {0x00, 0x0F, 0x42, 0x41, 0x00, 0x00, 0x00, 0x07, 0xEF, 0x8D}},
        {"2147483647,-2147483648\n", {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xB0, 0x61}},
        {"  +1,\t\n 2", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0xBC}},
        {"0001,0002", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0xBC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CSerialNoSource source;
        OpenList(source, c.line);
        ASSERT_EQ(source.ReadRecord(), 1);
        EXPECT_EQ(Packed(source), c.packed);
        EXPECT_EQ(source.Problem(), "");
    }
}

TEST_F(SerialNoSourceTest, LineEndsAndBlankLinesDoNotMatter) {
    const char* lists[] = {
        "1000001,7\n1000002,7\n1000003,7\n",
        "1000001,7\r\n1000002,7\r\n1000003,7\r\n",
        "\n\r\n1000001,7\n\n\n1000002,7\r\n\r\n1000003,7",
        "  1000001, 7 \t\n\t1000002,\r\n7\n\n1000003,7\n\n\n",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        CSerialNoSource source;
        OpenList(source, list);
        EXPECT_EQ(FirstNumbers(source), (std::vector<uint32_t>{1000001, 1000002, 1000003}));
        EXPECT_EQ(NumbersOf(source), Numbers(1000003, 7));
        EXPECT_EQ(source.Problem(), ""); // a plain end of the list
    }
}

TEST_F(SerialNoSourceTest, EndOfListStaysTheEnd) {
    CSerialNoSource source;
    OpenList(source, "1,2\n");
    ASSERT_EQ(source.ReadRecord(), 1);
    const Bytes last = Packed(source);
    EXPECT_EQ(last, kRecord12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(source.ReadRecord(), 0);
        EXPECT_EQ(source.Problem(), "");
        EXPECT_EQ(Packed(source), last);
    }
    // Choosing the same list again does not restart it.
    source.SetPath((m_dir / "list.ser").c_str());
    EXPECT_EQ(source.Open(), 1);
    EXPECT_EQ(source.ReadRecord(), 0);
    // Lines added to the file later are not taken either: the list has ended.
    std::ofstream(m_dir / "list.ser", std::ios::app) << "3,4\n";
    EXPECT_EQ(source.ReadRecord(), 0);
    EXPECT_EQ(Packed(source), last);
}

TEST_F(SerialNoSourceTest, SamePathKeepsPlaceDifferentPathRestarts) {
    const std::string a = WriteList("a.ser", "1,0\n2,0\n3,0\n4,0\n");
    const std::string b = WriteList("b.ser", "10,0\n20,0\n");
    CSerialNoSource source;
    source.SetPath(a.c_str());
    ASSERT_EQ(source.Open(), 1);
    ASSERT_EQ(source.ReadRecord(), 1);

    source.SetPath(a.c_str());
    EXPECT_EQ(source.Open(), 1);
    EXPECT_EQ(FirstNumbers(source).front(), 2u) << "the same path keeps the position";

    source.SetPath(b.c_str());
    EXPECT_EQ(source.ReadRecord(), 0) << "a different path closes the open list";
    ASSERT_EQ(source.Open(), 1);
    EXPECT_EQ(FirstNumbers(source), (std::vector<uint32_t>{10, 20}));

    // Another spelling of the same file is a different path: the list restarts.
    source.SetPath((m_dir / "." / "b.ser").c_str());
    ASSERT_EQ(source.Open(), 1);
    EXPECT_EQ(FirstNumbers(source), (std::vector<uint32_t>{10, 20}));
}

TEST_F(SerialNoSourceTest, OnlyTheFirstNumberConverts) {
    struct Case {
        const char* name;
        const char* list;
        std::vector<Bytes> records; // the numbers after each successful read
        const char* problem;        // after the last record
    };
    const Case cases[] = {
        {"space before the comma",
         "5,9\n1 ,2\n3,4\n",
         {Numbers(5, 9), Numbers(1, 9)},
         "line 2: not a serial-number record"},
        {"first record ever with one number",
         "7 ,8\n",
         {Numbers(7, 0)},
         "line 1: not a serial-number record"},
        {"text after the comma",
         "5,9\n1,x\n",
         {Numbers(5, 9), Numbers(1, 9)},
         "line 2: not a serial-number record"},
        {"one number at the end of the list", "5,9\n6", {Numbers(5, 9), Numbers(6, 9)}, ""},
        {"comma at the end of the list", "5,9\n6,", {Numbers(5, 9), Numbers(6, 9)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSerialNoSource source;
        OpenList(source, c.list);
        for (const Bytes& expected : c.records) {
            ASSERT_EQ(source.ReadRecord(), 1);
            EXPECT_EQ(NumbersOf(source), expected);
        }
        const Bytes last = Packed(source);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(source.ReadRecord(), 0);
            EXPECT_EQ(source.Problem(), c.problem);
            EXPECT_EQ(Packed(source), last);
        }
    }
}

void SerialNoSourceTest::ExpectStopsAfterFirstRecord(const std::string& list,
                                                     const std::string& problem) {
    SCOPED_TRACE(problem);
    CSerialNoSource source;
    OpenList(source, list);
    ASSERT_EQ(source.ReadRecord(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(source.ReadRecord(), 0);
        EXPECT_EQ(source.Problem(), problem);
        EXPECT_EQ(Packed(source), kRecord12) << "the previous record stays";
    }
}

TEST_F(SerialNoSourceTest, RefusesNumbersOutOfRange) {
    const std::string longNumber = "1" + std::string(100000, '0');
    struct Case {
        std::string list;
        std::string problem;
    };
    const Case cases[] = {
        {"1,2\n4294967296,1\n", "line 2: number out of range (4294967296)"},
        {"1,2\n2147483648,1\n", "line 2: number out of range (2147483648)"},
        {"1,2\n-2147483649,0\n", "line 2: number out of range (-2147483649)"},
        {"1,2\n5,2147483648\n", "line 2: number out of range (2147483648)"},
        {"1,2\n5,\n\n-4294967295\n", "line 4: number out of range (-4294967295)"},
        {"1,2\n\n" + longNumber + ",3\n",
         "line 3: number out of range (100000000000000000000000...)"},
    };
    for (const Case& c : cases) {
        ExpectStopsAfterFirstRecord(c.list, c.problem);
    }
}

TEST_F(SerialNoSourceTest, TextThatIsNotARecord) {
    const std::string withNul("1,2\n\0\n3,4\n", 10);
    struct Case {
        std::string list;
        std::string problem;
    };
    const Case cases[] = {
        {"1,2\nabc\n3,4\n", "line 2: not a serial-number record"},
        {"1,2\n\n  -x,3\n", "line 3: not a serial-number record"},
        {"1,2\n,3\n", "line 2: not a serial-number record"},
        {withNul, "line 2: not a serial-number record"},
        {"1,2\n\xFF\xFE\x80", "line 2: not a serial-number record"},
    };
    for (const Case& c : cases) {
        ExpectStopsAfterFirstRecord(c.list, c.problem);
    }
}

// Random bytes, digits, signs, commas and white space: every read either
// takes a record or stops for good, and the reads come to an end.
TEST_F(SerialNoSourceTest, ArbitraryBytesEndTheList) {
    const std::string alphabet = "0123456789+-, \t\r\n";
    std::mt19937 random(2024);
    for (int round = 0; round < 20; ++round) {
        std::string content(4096, '\0');
        for (char& ch : content) {
            ch =
                round % 2 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        }
        CSerialNoSource source;
        OpenList(source, content);
        int reads = 0;
        while (source.ReadRecord() == 1) {
            ASSERT_LE(++reads, 4096) << "a record per call must take at least one byte";
        }
        EXPECT_EQ(source.ReadRecord(), 0);
    }
}

TEST_F(SerialNoSourceTest, OpenFailures) {
    CSerialNoSource source;
    EXPECT_EQ(source.Open(), 0) << "no path yet";
    EXPECT_EQ(source.ReadRecord(), 0) << "nothing open";
    EXPECT_THAT(source.Problem(), ::testing::HasSubstr("no serial-number list is open"));

    source.SetPath("");
    EXPECT_EQ(source.Open(), 0);

    source.SetPath((m_dir / "missing.ser").c_str());
    errno = 0;
    EXPECT_EQ(source.Open(), 0);
    EXPECT_EQ(errno, ENOENT);

    // A path too long to keep is refused, never cut short to another file's name.
    const std::string list = WriteList("list.ser", "1,2\n");
    source.SetPath(list.c_str());
    ASSERT_EQ(source.Open(), 1);
    const std::string tooLong = list + std::string(CSerialNoSource::kPathSize, '/');
    source.SetPath(tooLong.c_str());
    errno = 0;
    EXPECT_EQ(source.Open(), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(source.ReadRecord(), 0);

    // A directory opens as a stream on this system, but cannot be read.
    source.SetPath(m_dir.c_str());
    ASSERT_EQ(source.Open(), 1);
    EXPECT_EQ(source.ReadRecord(), 0);
    EXPECT_THAT(source.Problem(), ::testing::HasSubstr("line 1: the list cannot be read"));
}

} // namespace
