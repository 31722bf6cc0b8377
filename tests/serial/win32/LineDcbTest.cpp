// The DCB the Windows port asks for, built without a device.

#include <gtest/gtest.h>

#include <string>

#include "serial/LineDcb.h"

namespace {

struct DcbCase {
    const char* name;
    LineFields fields;
    DWORD baud;
    BYTE byteSize;
    BYTE parity;
    BYTE stopBits;
    bool parityChecked;
    bool ctsRts;
};

const DcbCase kDcbCases[] = {
    {"plain", {115200, 8, 0, 0, 0}, 115200, 8, NOPARITY, ONESTOPBIT, false, false},
    {"odd_two_stop", {9600, 7, 1, 2, 0}, 9600, 7, ODDPARITY, TWOSTOPBITS, true, false},
    // XOn/XOff chosen: never applied, the frames carry 0x11 and 0x13.
    {"five_bits_xon_xoff", {1200, 5, 2, 1, 4}, 1200, 5, EVENPARITY, ONE5STOPBITS, true, false},
    {"eight_bits_xon_xoff", {115200, 8, 0, 0, 4}, 115200, 8, NOPARITY, ONESTOPBIT, false, false},
    {"hardware_flow", {256000, 8, 0, 0, 1}, 256000, 8, NOPARITY, ONESTOPBIT, false, true},
};

class LineDcbTest : public testing::TestWithParam<DcbCase> {};

TEST_P(LineDcbTest, SetsEveryField) {
    const DcbCase& c = GetParam();
    DCB base{};
    base.DCBlength = sizeof base;
    base.fAbortOnError = TRUE; // left on, one line error would stall every later read
    base.fNull = TRUE;
    base.fOutX = TRUE; // the driver's own XOn/XOff must not survive either
    base.fInX = TRUE;
    DCB dcb{};
    ASSERT_TRUE(BuildLineDcb(c.fields, base, &dcb));
    EXPECT_EQ(dcb.DCBlength, sizeof dcb);
    EXPECT_EQ(dcb.BaudRate, c.baud);
    EXPECT_EQ(dcb.ByteSize, c.byteSize);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.StopBits, c.stopBits);
    EXPECT_EQ(dcb.fParity != 0, c.parityChecked);
    EXPECT_EQ(dcb.fOutX, 0u) << "XOn/XOff is never applied";
    EXPECT_EQ(dcb.fInX, 0u) << "XOn/XOff is never applied";
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.fOutxCtsFlow != 0, c.ctsRts);
    EXPECT_EQ(dcb.fRtsControl,
              c.ctsRts ? DWORD{RTS_CONTROL_HANDSHAKE} : DWORD{RTS_CONTROL_DISABLE});
    EXPECT_EQ(dcb.fDtrControl, DWORD{DTR_CONTROL_ENABLE});
    EXPECT_NE(dcb.fBinary, 0u);
    EXPECT_EQ(dcb.fAbortOnError, 0u);
    EXPECT_EQ(dcb.fNull, 0u); // a received NUL is data
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_TRUE(DeviceKeptDcb(dcb, dcb));
}

INSTANTIATE_TEST_SUITE_P(Lines, LineDcbTest, testing::ValuesIn(kDcbCases),
                         [](const testing::TestParamInfo<DcbCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(LineDcb, RefusesFieldsThatNameNoLine) {
    const LineFields bad[] = {
        {0, 8, 0, 0, 0},    // no speed
        {9600, 4, 0, 0, 0}, // too few data bits
        {9600, 9, 0, 0, 0}, // too many
        {9600, 8, 3, 0, 0}, // no such parity
        {9600, 8, 0, 3, 0}, // no such stop bits
        {9600, 8, 0, 0, 2}, // no such flow code
        {9600, 8, 0, 1, 0}, // 1.5 stop bits with 8 data bits
    };
    DCB base{};
    for (const LineFields& fields : bad) {
        DCB dcb{};
        dcb.BaudRate = 1234;
        EXPECT_FALSE(BuildLineDcb(fields, base, &dcb)) << DescribeLine(fields);
        EXPECT_EQ(dcb.BaudRate, 1234u) << "left alone";
    }
}

// What a driver may change quietly: Wine keeps only the speeds of termios's
// table (56000 reads back as 38400), a UART may drop a flow mode.
TEST(LineDcb, ReadBackThatDiffersIsNoticed) {
    DCB wanted{};
    ASSERT_TRUE(BuildLineDcb({56000, 8, 0, 0, 4}, DCB{}, &wanted));
    const auto changed = [&](auto change) {
        DCB got = wanted;
        change(got);
        return DeviceKeptDcb(wanted, got);
    };
    EXPECT_FALSE(changed([](DCB& d) { d.BaudRate = 38400; }));
    EXPECT_FALSE(changed([](DCB& d) { d.ByteSize = 7; }));
    EXPECT_FALSE(changed([](DCB& d) { d.Parity = EVENPARITY; }));
    EXPECT_FALSE(changed([](DCB& d) { d.StopBits = TWOSTOPBITS; }));
    EXPECT_FALSE(changed([](DCB& d) { d.fInX = TRUE; }));
    EXPECT_FALSE(changed([](DCB& d) { d.fOutX = TRUE; }));
    EXPECT_FALSE(changed([](DCB& d) { d.fOutxCtsFlow = TRUE; }));
    EXPECT_FALSE(changed([](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }));
    // Fields the port does not ask for may differ.
    EXPECT_TRUE(changed([](DCB& d) { d.XonLim = 7; }));
    EXPECT_TRUE(changed([](DCB& d) { d.fRtsControl = RTS_CONTROL_ENABLE; }));
}

} // namespace
