#pragma once
// Reads the serial-number list (".ser"): text lines of two decimal numbers,
// "first,second", one record per start frame, and keeps the last record packed
// for the wire: both numbers as 32-bit big-endian values and their CRC-16.

#include <cstdint>
#include <cstdio>
#include <string>

class CSerialNoSource {
public:
    static constexpr unsigned kPathSize = 260;
    static constexpr unsigned kRecordSize = 32; // the packed record uses the first 10 bytes
    static constexpr unsigned kPackedLength = 10;

    CSerialNoSource();
    virtual ~CSerialNoSource();
    CSerialNoSource(const CSerialNoSource&) = delete;
    CSerialNoSource& operator=(const CSerialNoSource&) = delete;

    // A different path (compared byte for byte) closes an open list; the same
    // path changes nothing, so the list keeps its position. A path too long
    // for kPathSize is not cut short: it is refused, and Open fails with
    // ENAMETOOLONG until another path is set.
    void SetPath(const char* path);

    // 1 when a list is open afterwards (an open list stays where it is), 0 when
    // the path is empty or the file cannot be opened (errno tells why).
    int Open();

    // Reads the next record and packs it; 1 on success. 0 at the end of the
    // list, at text that is not a record, or at a number outside the 32-bit
    // signed range; the packed record then keeps the previous record, and
    // Problem() says what was wrong (empty at a plain end of the list). The
    // read position stays there, so every later call gives the same 0 until
    // SetPath names a different list.
    int ReadRecord();

    // The packed record: first number, second number, CRC-16 (10 bytes used).
    const uint8_t* GetRecord() const { return m_record; }

    // Why the last ReadRecord returned 0 when it was not a plain end of list,
    // naming the line ("line 3: number out of range"); empty otherwise.
    const std::string& Problem() const { return m_problem; }

private:
    void Close();
    void Pack();

    char m_path[kPathSize];
    std::FILE* m_fp;
    int32_t m_first; // 0 until a record is read: a first record with one number gets 0
    int32_t m_second;
    uint8_t m_record[kRecordSize];
    std::string m_problem;
    unsigned m_line;    // line number of the read position, from 1
    bool m_stopped;     // the list ended or stopped at a bad record; stays so until a new path
    bool m_pathTooLong; // the last SetPath did not fit m_path; Open refuses it
};
