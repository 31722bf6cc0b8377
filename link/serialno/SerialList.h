#pragma once
// The serial-number list's text, checked line by line. A line is a record or
// the whole list is refused: a list that holds one line we cannot read for
// certain may be a damaged or wrong file, and a serial number guessed from it
// would go into a box for good.
//
// A record line: optional blanks (space, tab), a decimal number with an
// optional sign, optional blanks, then either the end of the line or a comma,
// optional blanks, a second number and optional blanks. A line with one
// number takes the second number of the record before it (0 for the first).
// Blank lines and CR LF line ends are fine. Numbers are 32-bit signed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SerialListRecord {
    int32_t first = 0;
    int32_t second = 0;
    bool operator==(const SerialListRecord&) const = default;
};

// "1000017,7"
std::string FormatSerialRecord(const SerialListRecord& record);

// Fills *records with every record of text, in order, and returns true; or
// returns false with *problem naming the first line that is not a record and
// what is wrong with it ("line 3: ';' where a comma belongs"). *records is
// then empty.
bool ParseSerialList(std::string_view text, std::vector<SerialListRecord>* records,
                     std::string* problem);

// One line (no line end) that must be exactly "first,second" with optional
// blanks: the record field of a ledger line. False for anything else.
bool ParseFullRecord(std::string_view line, SerialListRecord* record);
