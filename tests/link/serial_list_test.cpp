// The serial-number list's text: which lines are records, and what is said
// about a line that is not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/serialno/SerialList.h"

namespace {

using Records = std::vector<SerialListRecord>;

// A line's second number may be left out, and the value then carries over from the record before:
// "5,9", "6", "7" read as 5,9 then 6,9 then 7,9. With no record before it, 0 is used, so "42"
// reads as 42,0. Blank lines yield no record, and the last line needs no line break.
TEST(SerialList, ReadsRecordLines) {
    const struct {
        const char* name;
        std::string text;
        Records records;
    } cases[] = {
        {"LF lines", "1000001,7\n1000002,7\n", {{1000001, 7}, {1000002, 7}}},
        {"CR LF and blank lines",
         "\r\n1000001,7\r\n\r\n \t\r\n1000002,8",
         {{1000001, 7}, {1000002, 8}}},
        {"blanks around each number",
         " 1000001 ,\t7 \n\t1000002\t, 8\t\n",
         {{1000001, 7}, {1000002, 8}}},
        {"signs and leading zeros", "+0001,-0002\n", {{1, -2}}},
        {"the 32-bit extremes", "2147483647,-2147483648\n", {{INT32_MAX, INT32_MIN}}},
        {"one number takes the second of the record before",
         "5,9\n6\n 7 \n",
         {{5, 9}, {6, 9}, {7, 9}}},
        {"one number in the first record takes 0", "42\n", {{42, 0}}},
        {"nothing at all", "", {}},
        {"blank lines only", "\n\r\n  \n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector starts with a stale record, so a parser that appended instead of replacing
        // would fail here, even for the empty text.
        Records records{{1, 1}};
        std::string problem;
        ASSERT_TRUE(ParseSerialList(c.text, &records, &problem)) << problem;
        EXPECT_EQ(records, c.records);
    }
}

// Each of these once went out as a record (or two) that is in no list.
TEST(SerialList, RefusesALineThatIsNotARecordByNumber) {
    // The length is given because a plain C string would end at the NUL, leaving "1,2" and "10",
    // which is a valid list: 10 would take the 2 from the line before.
    const std::string nul("1,2\n10\0,7\n", 10);
    const struct {
        const char* name;
        std::string text;
        std::string problem;
    } cases[] = {
        {"semicolon", "1,2\n3,4\n1000001;7\n", "line 3: ';' where a comma belongs"},
        {"tab instead of a comma", "1000001\t7\n", "line 1: '7' where a comma belongs"},
        {"blank instead of a comma", "1,2\n\n1000001 7\n", "line 3: '7' where a comma belongs"},
        {"trailing text", "1000001,7 pcs\n", "line 1: 'p' after the record"},
        {"three numbers", "1,2,3\n", "line 1: ',' after the record"},
        {"a NUL", nul, "line 2: a NUL byte where a comma belongs"},
        {"a CR inside the line", "1,2\r3,4\n", "line 1: a carriage return after the record"},
        {"no first number", "1,2\n,3\n", "line 2: ',' where a number belongs"},
        {"no second number", "1,\n", "line 1: no number after the comma"},
        {"a sign alone", "1,-\n", "line 1: a sign without a number"},
        {"a word", "serial,number\n", "line 1: 's' where a number belongs"},
        {"a byte beyond ASCII", "1,2\n\xFF", "line 2: byte 0xFF where a number belongs"},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "1,2\n",
         "line 1: a byte-order mark (UTF-8); save the list as plain text without one"},
        {"UTF-16 with a byte-order mark",
         std::string("\xFF\xFE"
                     "1\0,\0"
                     "2\0",
                     8),
         "line 1: UTF-16 text; save the list as plain ASCII text"},
        {"UTF-16 without one",
         std::string("1\0,\0"
                     "2\0",
                     6),
         "line 1: UTF-16 text; save the list as plain ASCII text"},
        {"first number beyond 32 bits", "1,2\n4294967297,5\n",
         "line 2: number out of range (4294967297)"},
        {"just beyond the top", "2147483648,1\n", "line 1: number out of range (2147483648)"},
        {"just beyond the bottom", "1,-2147483649\n", "line 1: number out of range (-2147483649)"},
        {"a very long number", "1," + std::string(100, '9') + "\n",
         "line 1: number out of range (999999999999999999999999...)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        std::string problem;
        EXPECT_FALSE(ParseSerialList(c.text, &records, &problem));
        EXPECT_EQ(problem, c.problem);
        // In the semicolon case two good lines come before the bad one, and even those must not be
        // handed back.
        EXPECT_TRUE(records.empty()) << "no record of a refused list is kept";
    }
}

// Unlike a list line, a lone number is refused here. Otherwise a field cut short, such as "10000"
// from "1000017,7", would pass for a different record.
TEST(SerialList, LedgerRecordFieldNeedsBothNumbers) {
    SerialListRecord record;
    EXPECT_TRUE(ParseFullRecord("1000017,7", &record));
    EXPECT_EQ(record, (SerialListRecord{1000017, 7}));
    for (const char* bad : {"1000017", "1000017,", "1000017,7x", "", "10000"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseFullRecord(bad, &record));
    }
    // The text has no blanks and no line break, so callers that write lines add their own.
    EXPECT_EQ(FormatSerialRecord({-1, 2147483647}), "-1,2147483647");
}

} // namespace
