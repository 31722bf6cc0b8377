#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "link/engine/StbTime.h"
#include "support/ScopedEnv.h"

namespace {

using Bytes5 = std::array<uint8_t, 5>;
using Reply = std::array<uint8_t, 8>;

struct TimeCase {
    const char* name;
    int year, month, day, hour, minute, second;
    Bytes5 bytes;
};

const TimeCase kTimeCases[] = {
    {"2003-09-08", 2003, 9, 8, 14, 30, 45, {0xCE, 0x9A, 0x14, 0x30, 0x45}},
    {"1999-12-31", 1999, 12, 31, 23, 59, 59, {0xC9, 0x57, 0x23, 0x59, 0x59}},
    {"2004-01-01 (January)", 2004, 1, 1, 0, 0, 0, {0xCF, 0x0D, 0x00, 0x00, 0x00}},
    {"2004-02-29 (February)", 2004, 2, 29, 23, 59, 59, {0xCF, 0x48, 0x23, 0x59, 0x59}},
    {"2038-04-22 (MJD 65535)", 2038, 4, 22, 12, 0, 0, {0xFF, 0xFF, 0x12, 0x00, 0x00}},
    {"2038-04-23 (MJD 65536 wraps)", 2038, 4, 23, 0, 0, 1, {0x00, 0x00, 0x00, 0x00, 0x01}},
};

Reply ReplyOf(const Bytes5& b) {
    return {0x02, 0x03, b[0], b[1], b[2], b[3], b[4], 0x03};
}

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

Reply TimeReply(std::time_t when) {
    Reply reply{};
    BuildTimeReply(when, reply.data());
    return reply;
}

// Sets the process's time zone for one test and puts the old one back. A
// POSIX zone string needs no time-zone database. tzset is left to the reply,
// which must take up a zone that changed while the program runs.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_tz(std::in_place, "TZ", zone) {}
    ~ScopedTimeZone() {
        m_tz.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_tz;
};

TEST(StbTime, EncodesTheDateTable) {
    for (const TimeCase& c : kTimeCases) {
        SCOPED_TRACE(c.name);
        Bytes5 out{};
        EncodeStbTime(c.year - 1900, c.month, c.day, c.hour, c.minute, c.second, out.data());
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(StbTime, ReplyCarriesTheDateTableInUtc) {
    ScopedTimeZone zone("UTC0");
    for (const TimeCase& c : kTimeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeReply(Utc(c.year, c.month, c.day, c.hour, c.minute, c.second)),
                  ReplyOf(c.bytes));
    }
}

// The MJD of every day from 1 March 1900 to the end of 2099 (the range of the
// broadcast formula), checked against a day count from the MJD epoch.
TEST(StbTime, MjdMatchesTheCalendarForEveryDay) {
    using namespace std::chrono;
    const sys_days epoch = year{1858} / November / 17;
    const sys_days last = year{2099} / December / 31;
    for (sys_days day = year{1900} / March / 1; day <= last; day += days{1}) {
        const year_month_day date{day};
        const auto mjd = static_cast<unsigned>((day - epoch).count()) & 0xFFFFu;
        Bytes5 out{};
        EncodeStbTime(static_cast<int>(date.year()) - 1900,
                      static_cast<int>(unsigned(date.month())),
                      static_cast<int>(unsigned(date.day())), 0, 0, 0, out.data());
        const unsigned got = (unsigned{out[0]} << 8) | out[1];
        ASSERT_EQ(got, mjd) << static_cast<int>(date.year()) << "-" << unsigned(date.month()) << "-"
                            << unsigned(date.day());
    }
}

TEST(StbTime, ReplyIsLocalTime) {
    {
        // 23:30 UTC on 31 December is already 00:30 on 1 January one hour east.
        ScopedTimeZone zone("XXX-1");
        EXPECT_EQ(TimeReply(Utc(2003, 12, 31, 23, 30, 0)),
                  (Reply{0x02, 0x03, 0xCF, 0x0D, 0x00, 0x30, 0x00, 0x03}));
    }
    {
        // Five hours west, 03:00 UTC on 1 January is still 22:00 on 31 December.
        ScopedTimeZone zone("XXX+5");
        EXPECT_EQ(TimeReply(Utc(2004, 1, 1, 3, 0, 0)),
                  (Reply{0x02, 0x03, 0xCF, 0x0C, 0x22, 0x00, 0x00, 0x03}));
    }
    {
        // Daylight saving time applies: 12:00 UTC on 1 July is 14:00 in summer.
        ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(TimeReply(Utc(2003, 7, 1, 12, 0, 0))[4], 0x14);
        EXPECT_EQ(TimeReply(Utc(2003, 1, 15, 12, 0, 0))[4], 0x13);
    }
}

TEST(StbTime, ClockBeyondTheCalendarStillGivesAWellFormedReply) {
    // No broken-down year holds this time; the reply falls back to 1 January 1900.
    EXPECT_EQ(TimeReply(std::numeric_limits<std::time_t>::max()),
              (Reply{0x02, 0x03, 0x3A, 0xAC, 0x00, 0x00, 0x00, 0x03}));
}

} // namespace
