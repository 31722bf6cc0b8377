#pragma once
// The STB's time reply: a 16-bit Modified Julian Date and BCD hour, minute, second.

#include <cstdint>
#include <ctime>

// year counts from 1900 (2003 is 103), month 1..12, day 1..31, hour 0..23,
// minute and second 0..59. Fills out[0..4]: MJD high, MJD low (the MJD modulo
// 65536), BCD hour, BCD minute, BCD second.
void EncodeStbTime(int year, int month, int day, int hour, int minute, int second, uint8_t out[5]);

// The whole 8-byte reply 02 03 M1 M0 HH MM SS 03 for a calendar time, in the
// local time zone of the process (TZ applies).
void BuildTimeReply(std::time_t when, uint8_t reply[8]);
