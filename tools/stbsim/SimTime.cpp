/*
 * Turns the PC's binary time reply into a verdict against the local clock. CheckTimeReply decodes
 * the date and the BCD fields, then puts both times on one linear scale of seconds through
 * DaysFromCivil, so a difference across midnight or a year's end is plain subtraction.
 */
#include "SimTime.h"

#include <cstdio>
#include <cstdlib>

#include "SimFrames.h"

bool DecodeMjd(uint16_t mjd, SimDate* date) {
    if (mjd < 15079) {
        return false;
    }
    // Annex C: Y' = int((MJD - 15078.2) / 365.25), M' = int((MJD - 14956.1 -
    // int(Y' x 365.25)) / 30.6001), D = MJD - 14956 - int(Y' x 365.25) - int(M' x 30.6001);
    // January and February count as months 14 and 15 of the year before.
    const double m = mjd;
    // MJD 52640 gives yp 102, yearDays 37255, mp 14 and day 429 - 428 = 1; k is then 1, which
    // makes it 1 January 2003. The casts must truncate at each step, as the formula's int() does.
    const int yp = static_cast<int>((m - 15078.2) / 365.25);
    const int yearDays = static_cast<int>(yp * 365.25);
    const int mp = static_cast<int>((m - 14956.1 - yearDays) / 30.6001);
    const int day = mjd - 14956 - yearDays - static_cast<int>(mp * 30.6001);
    const int k = (mp == 14 || mp == 15) ? 1 : 0;
    date->year = 1900 + yp + k;
    date->month = mp - 1 - k * 12;
    date->day = day;
    return true;
}

int64_t DaysFromCivil(int year, int month, int day) {
    // Counts in 400-year eras that begin on 1 March, so the leap day ends a year.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are shifted by 399 first to land in the
    // era below.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March becomes 0 and February 11. The next line then yields the days before each month
    // without a table: April, mp 1, gives 155 / 5 = 31.
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves day 0 to 1 January 1970: that date gives 4 * 146097
    // + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// 0x59 gives 59, while 0x5A is refused and leaves *decoded untouched.
bool DecodeBcd(uint8_t value, int* decoded) {
    const int high = value >> 4;
    const int low = value & 0x0F;
    if (high > 9 || low > 9) {
        return false;
    }
    *decoded = high * 10 + low;
    return true;
}

namespace {

std::string FormatDateTime(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

// Takes every day as 86400 seconds, with no time zone or clock change applied.
int64_t SecondsOf(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace

TimeCheck CheckTimeReply(const uint8_t reply[8], std::time_t now, int toleranceSeconds) {
    TimeCheck check;
    std::tm local{};
    localtime_r(&now, &local);
    check.local = FormatDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec);
    check.received = HexBytes(reply, 8);

    SimDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    const uint16_t mjd = static_cast<uint16_t>(reply[2] << 8 | reply[3]);
    // A failure in any part returns with framed false and the hex text still in received;
    // difference keeps its default of 0, which then says nothing about the clock.
    if (reply[0] != 0x02 || reply[1] != 0x03 || reply[7] != 0x03 || !DecodeMjd(mjd, &date) ||
        !DecodeBcd(reply[4], &hour) || !DecodeBcd(reply[5], &minute) ||
        !DecodeBcd(reply[6], &second) || hour > 23 || minute > 59 || second > 59) {
        return check;
    }
    check.framed = true;
    check.received = FormatDateTime(date.year, date.month, date.day, hour, minute, second);
    // Both sides are local wall-clock times, compared as plain day and second counts.
    check.difference = SecondsOf(date.year, date.month, date.day, hour, minute, second) -
                       SecondsOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec);
    // The limit applies in both directions and includes the tolerance itself.
    check.inTolerance = std::llabs(check.difference) <= toleranceSeconds;
    return check;
}
