// The pure half of the termios2 layer: what line each set of fields builds,
// which read-backs count as kept, and how a line is named in messages.
// Only the kernel's flag bits come in here, never <termios.h>.

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include "serial/LineConfig.h"

namespace {

// The fields come as speed, data bits, parity code, stop-bits code and flow code. Parity 1 is odd
// and 2 even; stop bits 0, 1 and 2 mean one, one and a half, and two; flow 1 is RTS/CTS and 4
// XOn/XOff. So {9600, 7, 1, 0, 0} is 9600 bit/s, 7O1.
struct BuildCase {
    const char* name;
    LineFields fields;
    uint32_t size;    // CSx
    uint32_t cflagOn; // parity, stop bits, flow bits that must be set
    uint32_t iflag;   // exactly
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

// Comparing under this mask checks both ways: a bit of the four that a case leaves out of cflagOn
// must be clear. Odd7 expects PARENB | PARODD, so a stray CSTOPB or CRTSCTS fails it too.
const uint32_t kVaried = PARENB | PARODD | CSTOPB | CRTSCTS;

class BuildLine : public ::testing::TestWithParam<BuildCase> {};

// The result becomes part of the test's name, so a case name must be unique and hold no spaces or
// punctuation.
std::string CaseName(const ::testing::TestParamInfo<BuildCase>& p) {
    return p.param.name;
}

TEST_P(BuildLine, SetsTheFieldsOnARawLine) {
    const BuildCase& c = GetParam();
    LineTermios line;
    ASSERT_TRUE(BuildLineTermios(c.fields, &line));

    EXPECT_EQ(line.cflag & CSIZE, c.size);
    EXPECT_EQ(line.cflag & kVaried, c.cflagOn);
    EXPECT_EQ(line.iflag, c.iflag);
    // BOTHER makes the kernel take the speed from the ospeed number, which is how 56000 and
    // 256000, rates without a B constant, can be set.
    EXPECT_EQ(line.cflag & CBAUD, static_cast<uint32_t>(BOTHER));
    EXPECT_EQ(line.cflag & CIBAUD, 0u) << "input speed must follow the output speed";
    EXPECT_EQ(line.ispeed, c.fields.baudRate);
    EXPECT_EQ(line.ospeed, c.fields.baudRate);
    // Raw: receiver on, modem status ignored, nothing translated or echoed.
    EXPECT_EQ(line.cflag & (CREAD | CLOCAL), static_cast<uint32_t>(CREAD | CLOCAL));
    EXPECT_EQ(line.oflag, 0u);
    EXPECT_EQ(line.lflag, 0u);
    EXPECT_EQ(line.startChar, 0x11);
    EXPECT_EQ(line.stopChar, 0x13);
    // One byte is enough to complete a blocking read, and no timer cuts it short.
    EXPECT_EQ(line.minChars, 1);
    EXPECT_EQ(line.timeTenths, 0);
}

// Termios has a single bit for longer stop bits, so codes 1 and 2 both expect CSTOPB; with CS5 the
// UART sends it as one and a half.
INSTANTIATE_TEST_SUITE_P(
    Fields, BuildLine,
    ::testing::Values(BuildCase{"Default8N1", {115200, 8, 0, 0, 0}, CS8, 0, 0},
                      BuildCase{"Odd7", {9600, 7, 1, 0, 0}, CS7, PARENB | PARODD, 0},
                      BuildCase{"Even6", {2400, 6, 2, 0, 0}, CS6, PARENB, 0},
                      BuildCase{"TwoStopBits", {110, 8, 0, 2, 0}, CS8, CSTOPB, 0},
                      BuildCase{"OneAndAHalfWithFive", {300, 5, 0, 1, 0}, CS5, CSTOPB, 0},
                      // Kept as a choice, never put on the line.
                      BuildCase{"XonXoffNotApplied", {56000, 8, 0, 0, 4}, CS8, 0, 0},
                      BuildCase{
                          "Hardware", {256000, 8, 2, 2, 1}, CS8, PARENB | CSTOPB | CRTSCTS, 0}),
    CaseName);

TEST(BuildLineRefuses, FieldsThatNameNoLineAndSaysWhy) {
    const struct {
        const char* name;
        LineFields fields;
        const char* why;
    } cases[] = {
        {"1.5 stop bits with 8 data bits",
         {115200, 8, 0, 1, 0},
         "1.5 stop bits need 5 data bits, not 8"},
        {"1.5 stop bits with 7 data bits",
         {115200, 7, 0, 1, 0},
         "1.5 stop bits need 5 data bits, not 7"},
        {"1.5 stop bits with 6 data bits",
         {115200, 6, 0, 1, 0},
         "1.5 stop bits need 5 data bits, not 6"},
        {"speed 0", {0, 8, 0, 0, 0}, "a speed of 0 bit/s"},
        {"4 data bits", {9600, 4, 0, 0, 0}, "4 data bits (5 to 8 exist)"},
        {"9 data bits", {9600, 9, 0, 0, 0}, "9 data bits (5 to 8 exist)"},
        {"parity 3", {9600, 8, 3, 0, 0}, "parity code 3 (0 to 2 exist)"},
        {"stop bits 3", {9600, 8, 0, 3, 0}, "stop-bits code 3 (0 to 2 exist)"},
        {"flow code 2", {9600, 8, 0, 0, 2}, "flow-control code 2 (0, 1 or 4 exist)"},
    };
    for (const auto& c : cases) {
        LineTermios line;
        // A marker to show that a refused build leaves the caller's line as it was, rather than
        // half filled.
        line.cflag = 0xABCD;
        EXPECT_FALSE(BuildLineTermios(c.fields, &line)) << c.name;
        EXPECT_EQ(line.cflag, 0xABCDu) << c.name << ": output touched";
        EXPECT_EQ(LineFieldsProblem(c.fields), c.why) << c.name;
    }
    // The same stop-bits code that is refused above with 6, 7 and 8 data bits passes with 5, and
    // valid fields give an empty text.
    EXPECT_EQ(LineFieldsProblem({300, 5, 0, 1, 0}), "");
}

TEST(DeviceKeptLine, ComparesWhatTheDeviceKeeps) {
    LineTermios wanted;
    // This line leaves room for each change below: CSTOPB is set and can be dropped, while flow
    // code 4 sets neither CRTSCTS nor IXON, so either one showing up is a difference.
    ASSERT_TRUE(BuildLineTermios({56000, 7, 2, 2, 4}, &wanted));

    // What a pseudo-terminal reports: CS8 and no parity, the rest kept.
    LineTermios ptyGot = wanted;
    // CS7 | PARENB | CSTOPB becomes CS8 | CSTOPB here, with both speeds untouched.
    ptyGot.cflag = (ptyGot.cflag & ~(CSIZE | PARENB | PARODD)) | CS8;

    // The changed speeds, stop bits and flow are tried with pseudoTerminal true, to show that the
    // allowance for a pty covers size and parity alone.
    const struct {
        const char* name;
        LineTermios got;
        bool pseudoTerminal;
        bool kept;
    } cases[] = {
        {"identical", wanted, false, true},
        {"pty drops size and parity", ptyGot, true, true},
        {"a UART that drops size and parity refused", ptyGot, false, false},
        {"other speed",
         [&] {
             auto t = wanted;
             t.ospeed = 57600;
             return t;
         }(),
         true, false},
        {"other input speed",
         [&] {
             auto t = wanted;
             t.ispeed = 9600;
             return t;
         }(),
         true, false},
        {"stop bits dropped",
         [&] {
             auto t = wanted;
             t.cflag &= ~CSTOPB;
             return t;
         }(),
         true, false},
        {"hardware flow added",
         [&] {
             auto t = wanted;
             t.cflag |= CRTSCTS;
             return t;
         }(),
         true, false},
        {"XOn/XOff turned on by the device",
         [&] {
             auto t = wanted;
             t.iflag = IXON | IXOFF;
             return t;
         }(),
         true, false},
        {"speed code re-encoded",
         [&] {
             auto t = wanted;
             // Clearing the code takes BOTHER away but leaves ispeed and ospeed at 56000. The line
             // still counts as kept, even for a real UART, because the numbers decide and not the
             // code.
             t.cflag &= ~CBAUD;
             return t;
         }(),
         false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceKeptLine(wanted, c.got, c.pseudoTerminal), c.kept) << c.name;
    }
}

// Flow code 0 adds nothing after the framing, and code 4 is worded as not applied because the
// built line never carries it.
TEST(DescribeLine, NamesSpeedFramingAndFlow) {
    EXPECT_EQ(DescribeLine({56000, 8, 0, 0, 0}), "56000 bit/s, 8N1");
    EXPECT_EQ(DescribeLine({9600, 5, 2, 1, 4}), "9600 bit/s, 5E1.5, XOn/XOff chosen, not applied");
    EXPECT_EQ(DescribeLine({115200, 7, 1, 2, 1}), "115200 bit/s, 7O2, RTS/CTS");
}

} // namespace
