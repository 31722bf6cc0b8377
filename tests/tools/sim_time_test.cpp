// The simulator's reading of the PC's time reply, checked against the
// engine's encoder so that the two ends are tested against each other.

#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "SimTime.h"
#include "link/engine/StbTime.h"

namespace {

struct MjdCase {
    uint16_t mjd;
    int year, month, day;
};

TEST(DecodeMjd, KnownDates) {
    const MjdCase cases[] = {
        {52890, 2003, 9, 8},  {51543, 1999, 12, 31}, {53005, 2004, 1, 1},
        {53064, 2004, 2, 29}, {0xFFFF, 2038, 4, 22}, {15079, 1900, 3, 1},
        {40587, 1970, 1, 1},  {51604, 2000, 3, 1},   {51603, 2000, 2, 29},
    };
    for (const MjdCase& c : cases) {
        SimDate date;
        ASSERT_TRUE(DecodeMjd(c.mjd, &date)) << c.mjd;
        EXPECT_EQ(date.year, c.year) << c.mjd;
        EXPECT_EQ(date.month, c.month) << c.mjd;
        EXPECT_EQ(date.day, c.day) << c.mjd;
    }
}

TEST(DecodeMjd, RefusesDatesBeforeMarch1900) {
    SimDate date;
    EXPECT_FALSE(DecodeMjd(15078, &date));
    EXPECT_FALSE(DecodeMjd(0, &date));
}

// The floating-point conversion must hold for every day it claims: each MJD
// decodes to the date whose day count is that MJD, and the engine's encoder
// maps that date back to the same 16 bits.
TEST(DecodeMjd, RoundTripsEveryDayOfTheRange) {
    for (uint32_t mjd = 15079; mjd <= 0xFFFF; ++mjd) {
        SimDate date;
        ASSERT_TRUE(DecodeMjd(static_cast<uint16_t>(mjd), &date));
        ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day) + 40587, mjd);
        uint8_t out[5];
        EncodeStbTime(date.year - 1900, date.month, date.day, 0, 0, 0, out);
        ASSERT_EQ(out[0] << 8 | out[1], static_cast<int>(mjd));
    }
}

TEST(DecodeBcd, DigitsAndBadNibbles) {
    int value = -1;
    EXPECT_TRUE(DecodeBcd(0x23, &value));
    EXPECT_EQ(value, 23);
    EXPECT_TRUE(DecodeBcd(0x00, &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(DecodeBcd(0x99, &value));
    EXPECT_EQ(value, 99);
    EXPECT_FALSE(DecodeBcd(0x1A, &value));
    EXPECT_FALSE(DecodeBcd(0xA1, &value));
}

std::array<uint8_t, 8> EngineReply(std::time_t when) {
    std::array<uint8_t, 8> reply{};
    BuildTimeReply(when, reply.data());
    return reply;
}

// Whatever the time zone of the machine, the engine's reply for the moment
// "now" reads back as "now", and a reply some seconds off is caught.
TEST(CheckTimeReply, AcceptsTheEnginesReplyAndMeasuresTheDifference) {
    const std::time_t now = std::time(nullptr);
    TimeCheck check = CheckTimeReply(EngineReply(now).data(), now, 5);
    EXPECT_TRUE(check.framed);
    EXPECT_TRUE(check.inTolerance);
    EXPECT_EQ(check.difference, 0);
    EXPECT_EQ(check.received, check.local);

    check = CheckTimeReply(EngineReply(now - 7).data(), now, 5);
    EXPECT_TRUE(check.framed);
    EXPECT_FALSE(check.inTolerance);
    EXPECT_EQ(check.difference, -7);

    check = CheckTimeReply(EngineReply(now + 5).data(), now, 5);
    EXPECT_TRUE(check.inTolerance);
    EXPECT_EQ(check.difference, 5);
}

TEST(CheckTimeReply, FormatsTheDecodedDate) {
    const uint8_t reply[8] = {0x02, 0x03, 0xCE, 0x9A, 0x14, 0x30, 0x45, 0x03};
    const TimeCheck check = CheckTimeReply(reply, std::time(nullptr), 5);
    EXPECT_TRUE(check.framed);
    EXPECT_EQ(check.received, "2003-09-08 14:30:45");
    EXPECT_FALSE(check.inTolerance);
}

TEST(CheckTimeReply, RejectsMalformedReplies) {
    const uint8_t cases[][8] = {
        {0x02, 0x03, 0xCE, 0x9A, 0x14, 0x30, 0x45, 0x04}, // no ETX
        {0x02, 0x02, 0xCE, 0x9A, 0x14, 0x30, 0x45, 0x03}, // wrong command
        {0x02, 0x03, 0xCE, 0x9A, 0x24, 0x30, 0x45, 0x03}, // hour 24
        {0x02, 0x03, 0xCE, 0x9A, 0x14, 0x3A, 0x45, 0x03}, // not BCD
        {0x02, 0x03, 0xCE, 0x9A, 0x14, 0x30, 0x60, 0x03}, // second 60
        {0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03}, // MJD wrapped past 2038
    };
    for (const auto& reply : cases) {
        const TimeCheck check = CheckTimeReply(reply, std::time(nullptr), 5);
        EXPECT_FALSE(check.framed) << check.received;
        EXPECT_FALSE(check.inTolerance);
    }
}

} // namespace
