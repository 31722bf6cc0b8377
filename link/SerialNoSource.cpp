#include "SerialNoSource.h"

#include <cerrno>
#include <cstring>

#include "Crc16.h"

// A record is read the way the format "%d,%d\n" reads it, with every number
// range-checked: white space (line ends and blank lines included), a decimal
// number with an optional sign, a comma directly after it, white space, a
// second number, then any white space. A CR is white space wherever white
// space is skipped, so CR LF lists read like LF lists.

namespace {

constexpr size_t kShownDigits = 24; // a number longer than this is shortened in messages

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Characters of the list with one character of push-back; keeps the line
// number of the read position.
class ListCursor {
public:
    ListCursor(std::FILE* fp, unsigned& line) : m_fp(fp), m_line(line) {}

    int Get() {
        const int c = std::getc(m_fp);
        if (c == '\n') {
            ++m_line;
        } else if (c == EOF && std::ferror(m_fp) != 0) {
            m_error = errno;
        }
        return c;
    }

    void Unget(int c) {
        if (c == EOF) {
            return;
        }
        std::ungetc(c, m_fp);
        if (c == '\n') {
            --m_line;
        }
    }

    void SkipSpace() {
        int c = Get();
        while (IsSpace(c)) {
            c = Get();
        }
        Unget(c);
    }

    unsigned Line() const { return m_line; }
    int Error() const { return m_error; }

private:
    std::FILE* m_fp;
    unsigned& m_line;
    int m_error = 0;
};

struct NumberScan {
    enum Kind { Number, NotANumber, OutOfRange, End } kind = End;
    int32_t value = 0;
    unsigned line = 0; // where the number, or the text in its place, begins
    std::string text;  // the number as written, shortened, for messages
};

// Skips white space and reads one number. Text that is not a number is left
// unread (a lone sign before it excepted); the digits of a number out of
// range are read, without ever holding a value larger than 2^31 + 9.
NumberScan ScanNumber(ListCursor& in) {
    constexpr int64_t kMinMagnitude = int64_t{1} << 31; // magnitude of INT32_MIN
    in.SkipSpace();
    NumberScan scan;
    scan.line = in.Line();
    int c = in.Get();
    if (c == EOF) {
        return scan;
    }
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        scan.text.push_back(static_cast<char>(c));
        c = in.Get();
    }
    if (!IsDigit(c)) {
        in.Unget(c);
        scan.kind = NumberScan::NotANumber;
        return scan;
    }
    int64_t magnitude = 0;
    bool shortened = false;
    for (; IsDigit(c); c = in.Get()) {
        if (magnitude <= kMinMagnitude) {
            magnitude = magnitude * 10 + (c - '0');
        }
        if (scan.text.size() < kShownDigits) {
            scan.text.push_back(static_cast<char>(c));
        } else {
            shortened = true;
        }
    }
    in.Unget(c);
    if (shortened) {
        scan.text += "...";
    }
    if (magnitude > (negative ? kMinMagnitude : kMinMagnitude - 1)) {
        scan.kind = NumberScan::OutOfRange;
        return scan;
    }
    scan.kind = NumberScan::Number;
    scan.value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return scan;
}

// Why the list stopped at scan; empty for a plain end of the list.
std::string DescribeStop(const NumberScan& scan, int readError) {
    const std::string where = "line " + std::to_string(scan.line) + ": ";
    switch (scan.kind) {
    case NumberScan::NotANumber:
        return where + "not a serial-number record";
    case NumberScan::OutOfRange:
        return where + "number out of range (" + scan.text + ")";
    case NumberScan::End:
    case NumberScan::Number:
        break;
    }
    if (readError != 0) {
        return where + "the list cannot be read (" + std::strerror(readError) + ")";
    }
    return {};
}

void PutBigEndian(uint8_t* out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
}

} // namespace

CSerialNoSource::CSerialNoSource()
    : m_path{}, m_fp(nullptr), m_first(0), m_second(0), m_record{}, m_line(1), m_stopped(false),
      m_pathTooLong(false) {}

CSerialNoSource::~CSerialNoSource() {
    Close();
}

void CSerialNoSource::Close() {
    if (m_fp != nullptr) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    m_line = 1;
    m_stopped = false;
    m_problem.clear();
}

void CSerialNoSource::SetPath(const char* path) {
    if (path == nullptr) {
        path = "";
    }
    const size_t length = strnlen(path, kPathSize);
    const bool tooLong = length >= kPathSize;
    if (!tooLong && !m_pathTooLong && std::strcmp(path, m_path) == 0) {
        return; // the same list: an open one keeps its position
    }
    Close();
    m_pathTooLong = tooLong;
    if (tooLong) {
        m_path[0] = '\0';
    } else {
        std::memcpy(m_path, path, length + 1);
    }
}

int CSerialNoSource::Open() {
    if (m_fp != nullptr) {
        return 1;
    }
    if (m_pathTooLong || m_path[0] == '\0') {
        errno = m_pathTooLong ? ENAMETOOLONG : ENOENT;
        return 0;
    }
    Close();
    m_fp = std::fopen(m_path, "r");
    if (m_fp == nullptr) {
        return 0; // errno says why
    }
    // A freshly opened stream is at its start already; a pipe cannot seek,
    // and reads from its start all the same.
    std::fseek(m_fp, 0, SEEK_SET);
    return 1;
}

int CSerialNoSource::ReadRecord() {
    if (m_fp == nullptr) {
        m_problem = "no serial-number list is open";
        return 0;
    }
    if (m_stopped) {
        return 0; // m_problem still says why
    }
    ListCursor in(m_fp, m_line);
    const NumberScan first = ScanNumber(in);
    if (first.kind != NumberScan::Number) {
        m_stopped = true;
        m_problem = DescribeStop(first, in.Error());
        return 0;
    }
    int32_t second = m_second; // kept when only the first number is there
    const int c = in.Get();
    if (c == ',') {
        const NumberScan next = ScanNumber(in);
        if (next.kind == NumberScan::OutOfRange) {
            m_stopped = true;
            m_problem = DescribeStop(next, 0);
            return 0;
        }
        if (next.kind == NumberScan::Number) {
            second = next.value;
            in.SkipSpace();
        }
    } else {
        in.Unget(c);
    }
    m_first = first.value;
    m_second = second;
    m_problem.clear();
    Pack();
    return 1;
}

void CSerialNoSource::Pack() {
    std::memset(m_record, 0, sizeof m_record);
    PutBigEndian(m_record, m_first);
    PutBigEndian(m_record + 4, m_second);
    const int crc = Crc16(m_record, 8);
    m_record[8] = static_cast<uint8_t>((crc >> 8) & 0xFF);
    m_record[9] = static_cast<uint8_t>(crc & 0xFF);
}
