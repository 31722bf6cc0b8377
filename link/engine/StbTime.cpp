#include "StbTime.h"

#include "link/api/LinkTypes.h"
#include "link/platform/FileCalls.h"

namespace {

uint8_t Bcd(int value) {
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

} // namespace

void EncodeStbTime(int year, int month, int day, int hour, int minute, int second, uint8_t out[5]) {
    // Modified Julian Date as digital television tables compute it: the
    // products in double precision, each truncated toward zero.
    const int leap = (month == 1 || month == 2) ? 1 : 0;
    const int yearDays = static_cast<int>((year - leap) * 365.25);
    const int monthDays = static_cast<int>((month + 1 + 12 * leap) * 30.6001);
    const int mjd = 14956 + day + yearDays + monthDays;
    const unsigned wire = static_cast<unsigned>(mjd) & 0xFFFFu; // 16 bits: wraps in April 2038

    out[0] = static_cast<uint8_t>(wire >> 8);
    out[1] = static_cast<uint8_t>(wire & 0xFFu);
    out[2] = Bcd(hour);
    out[3] = Bcd(minute);
    out[4] = Bcd(second);
}

void BuildTimeReply(std::time_t when, uint8_t reply[8]) {
    // As localtime does, take up the zone as it is now (TZ, or the system's
    // zone after a change); localtime_r alone may keep a zone read earlier.
    tzset();
    std::tm local{};
    if (!LocalTimeOf(when, &local)) {
        // Only a clock beyond the range of a broken-down year fails here; the
        // STB still gets a well-formed reply (1 January 1900, midnight).
        local = std::tm{};
        local.tm_mday = 1;
    }
    reply[0] = frame::kStx;
    reply[1] = frame::kCmdTimeRequest;
    EncodeStbTime(local.tm_year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, reply + 2);
    reply[7] = frame::kEtx;
}
