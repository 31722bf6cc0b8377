#pragma once
// Reading the PC's time reply back: the 16-bit Modified Julian Date turned into
// a calendar date (the inverse conversion of ETSI EN 300 468, Annex C) and the
// BCD hour, minute and second, then compared with the simulator's own clock.

#include <cstdint>
#include <ctime>
#include <string>

struct SimDate {
    int year = 0;  // full year, 2003
    int month = 0; // 1..12
    int day = 0;   // 1..31
};

// Decodes an MJD. The conversion holds from MJD 15079 (1 March 1900) to
// 22 April 2038 (0xFFFF); returns false below that range.
bool DecodeMjd(uint16_t mjd, SimDate* date);

// Days since 1 January 1970 of a proleptic Gregorian date (negative before it).
int64_t DaysFromCivil(int year, int month, int day);

// Decodes two BCD digits; false when a nibble is above 9.
bool DecodeBcd(uint8_t value, int* decoded);

struct TimeCheck {
    bool framed = false; // 02 03 ... 03 with a decodable date and valid BCD
    bool inTolerance = false;
    std::string received;   // "YYYY-MM-DD HH:MM:SS" when framed, else the bytes in hex
    std::string local;      // the simulator's local time, same format
    int64_t difference = 0; // received minus local, seconds
};

// Checks an 8-byte time reply against now (taken as local time of this process)
// with the given tolerance in seconds.
TimeCheck CheckTimeReply(const uint8_t reply[8], std::time_t now, int toleranceSeconds);
