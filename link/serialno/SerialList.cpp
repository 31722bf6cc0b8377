/*
 * Turns the text of a list into records in one forward pass, refusing it at the first thing that
 * does not fit. ParseSerialList checks the encoding, cuts the text into lines and hands each
 * non-blank one to ParseLine, which moves a LineScanner along it. The lower functions say what is
 * wrong; ParseSerialList puts the line number in front. ParseFullRecord runs the same line grammar
 * on a single line and drops the reason.
 */
#include "SerialList.h"

#include <cstdio>

namespace {

constexpr size_t kShownDigits = 24; // a longer number is shortened in messages

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A byte as a person can find it in an editor.
std::string DescribeByte(char c) {
    // char may be signed: without the cast a byte such as 0xE9 could turn negative and print as
    // 0xFFFFFFE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
        return "a NUL byte";
    }
    if (byte == '\r') {
        return "a carriage return";
    }
    if (byte > 0x20 && byte < 0x7F) {
        return std::string("'") + c + "'";
    }
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", byte);
    return text;
}

// Reads one line of the list from pos on.
class LineScanner {
public:
    explicit LineScanner(std::string_view line) : m_line(line) {}

    void SkipBlanks() {
        while (m_pos < m_line.size() && IsBlank(m_line[m_pos])) {
            ++m_pos;
        }
    }
    bool AtEnd() const { return m_pos >= m_line.size(); }
    // Does not check the range: call it only while AtEnd() is false.
    char Peek() const { return m_line[m_pos]; }
    void Skip() { ++m_pos; }

    // A number with an optional sign; false with *problem when there is none
    // or it lies outside the 32-bit signed range.
    bool Number(int32_t* value, std::string* problem) {
        constexpr int64_t kMinMagnitude = int64_t{1} << 31; // magnitude of INT32_MIN
        const size_t start = m_pos;
        const bool negative = !AtEnd() && Peek() == '-';
        if (!AtEnd() && (Peek() == '-' || Peek() == '+')) {
            Skip();
        }
        if (AtEnd() || !IsDigit(Peek())) {
            *problem = AtEnd() ? "a sign without a number"
                               : DescribeByte(Peek()) + " where a number belongs";
            return false;
        }
        int64_t magnitude = 0;
        for (; !AtEnd() && IsDigit(Peek()); Skip()) {
            // Further digits are still consumed, so that the message can show the number from its
            // start; the value itself never grows past 21474836489.
            if (magnitude <= kMinMagnitude) { // stays far below int64's range
                magnitude = magnitude * 10 + (Peek() - '0');
            }
        }
        // The negative side reaches one further: -2147483648 passes, 2147483648 does not. *value
        // is written only after this test.
        if (magnitude > (negative ? kMinMagnitude : kMinMagnitude - 1)) {
            std::string shown(m_line.substr(start, m_pos - start));
            if (shown.size() > kShownDigits) {
                shown = shown.substr(0, kShownDigits) + "...";
            }
            *problem = "number out of range (" + shown + ")";
            return false;
        }
        *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
        return true;
    }

private:
    std::string_view m_line;
    size_t m_pos = 0;
};

// One non-blank line. *hasSecond is false for a line with one number.
bool ParseLine(std::string_view line, SerialListRecord* record, bool* hasSecond,
               std::string* problem) {
    LineScanner in(line);
    in.SkipBlanks();
    if (!in.Number(&record->first, problem)) {
        return false;
    }
    in.SkipBlanks();
    *hasSecond = !in.AtEnd();
    // *hasSecond is already true for whatever follows the first number, so it counts only when the
    // function returns true: "1 2" fails below with "'2' where a comma belongs".
    if (in.AtEnd()) {
        return true;
    }
    if (in.Peek() != ',') {
        *problem = DescribeByte(in.Peek()) + " where a comma belongs";
        return false;
    }
    in.Skip();
    in.SkipBlanks();
    if (in.AtEnd()) {
        *problem = "no number after the comma";
        return false;
    }
    if (!in.Number(&record->second, problem)) {
        return false;
    }
    in.SkipBlanks();
    if (!in.AtEnd()) {
        *problem = DescribeByte(in.Peek()) + " after the record";
        return false;
    }
    return true;
}

bool IsBlankLine(std::string_view line) {
    for (char c : line) {
        if (!IsBlank(c)) {
            return false;
        }
    }
    return true;
}

// Encodings a text editor may have chosen, named for the user rather than
// reported as a stray byte in line 1.
bool CheckEncoding(std::string_view text, std::string* problem) {
    const auto starts = [&](std::string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    };
    if (starts("\xEF\xBB\xBF")) {
        *problem = "line 1: a byte-order mark (UTF-8); save the list as plain text without one";
        return false;
    }
    // Without a byte-order mark, ASCII digits in UTF-16 show as every other byte NUL.
    const bool littleEndian = text.size() >= 4 && text[0] != '\0' && text[1] == '\0' &&
                              text[2] != '\0' && text[3] == '\0';
    // The digits "10" are the bytes 31 00 30 00 in little-endian order and 00 31 00 30 in
    // big-endian. Text shorter than four bytes goes on to the line parser, which reports the NUL
    // itself.
    const bool bigEndian = text.size() >= 4 && text[0] == '\0' && text[1] != '\0' &&
                           text[2] == '\0' && text[3] != '\0';
    const bool utf16 = starts("\xFF\xFE") || starts("\xFE\xFF") || littleEndian || bigEndian;
    if (utf16) {
        *problem = "line 1: UTF-16 text; save the list as plain ASCII text";
        return false;
    }
    return true;
}

} // namespace

std::string FormatSerialRecord(const SerialListRecord& record) {
    return std::to_string(record.first) + "," + std::to_string(record.second);
}

bool ParseSerialList(std::string_view text, std::vector<SerialListRecord>* records,
                     std::string* problem) {
    records->clear();
    if (!CheckEncoding(text, problem)) {
        return false;
    }
    int32_t previousSecond = 0;
    unsigned lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        // Without a final newline the last line ends with the text; with one, start reaches
        // text.size() and no extra empty line follows.
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, next - start);
        start = next;
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        // Only one carriage return goes; a second stays in the line and is refused by ParseLine.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines count towards lineNumber, so that it matches an editor's, and leave
        // previousSecond as it was.
        if (IsBlankLine(line)) {
            continue;
        }
        SerialListRecord record;
        bool hasSecond = false;
        std::string why;
        if (!ParseLine(line, &record, &hasSecond, &why)) {
            *problem = "line " + std::to_string(lineNumber) + ": " + why;
            records->clear();
            return false;
        }
        // The lines "5,7", "6", "8,1", "9" give 5,7 then 6,7 then 8,1 then 9,1: an inherited
        // number is passed on in turn.
        if (!hasSecond) {
            record.second = previousSecond;
        }
        previousSecond = record.second;
        records->push_back(record);
    }
    return true;
}

// A lone "5" is refused, as no earlier record is at hand to supply the second number. On false,
// *record may already hold the first number.
bool ParseFullRecord(std::string_view line, SerialListRecord* record) {
    bool hasSecond = false;
    std::string why;
    return ParseLine(line, record, &hasSecond, &why) && hasSecond;
}
