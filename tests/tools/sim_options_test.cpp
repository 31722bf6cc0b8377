// The simulator's command line: what it accepts, what it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimOptions.h"

namespace {

using Args = std::vector<std::string>;

// One row of the table below. The name becomes part of the test's name, so GoogleTest needs it
// unique and made of letters, digits and underscores. The arguments are what follows the program
// name on a command line.
struct OptionCase {
    const char* name;
    Args args;
    ParseResult result;
};

// Holds no state; it exists so that TEST_P can reach each row through GetParam().
class Options : public ::testing::TestWithParam<OptionCase> {};

// Looks only at the verdict and at whether an error text exists. What the parser stores is checked
// by ValuesAreConverted, so an option that converts its value needs a row here and a check there.
TEST_P(Options, ParseResult) {
    SimOptions options;
    std::string error;
    // The error is streamed after the call has filled it, so a row refused against expectation
    // shows the parser's own reason.
    EXPECT_EQ(ParseSimOptions(GetParam().args, &options, &error), GetParam().result) << error;
    if (GetParam().result == ParseResult::Bad) {
        // A refusal must say why, but the wording is left open here, so messages can change
        // without touching the table.
        EXPECT_FALSE(error.empty());
    }
}

// Many refused rows are an accepted command line with one thing changed, so the verdict can be put
// down to that change: --pace 110 runs and 10 is refused, --duration 0.5 runs and 0 is refused.
// Some options depend on the mode: --dot runs with timing but not with serial, --stray-stx the
// other way round. "--pty" alone is refused for want of an image size, yet "--pty --help" gives
// Help, so help and version win over the checks on combinations. Keep such pairs together when a
// rule changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(
        OptionCase{"DownloadOnPty", {"--pty", "--image-size", "25"}, ParseResult::Run},
        OptionCase{"InlineValues", {"--pty", "--expect=a.sdl", "--retry=0.5"}, ParseResult::Run},
        OptionCase{
            "SerialOnDevice", {"--device", "/dev/ttyS0", "--mode", "serial"}, ParseResult::Run},
        OptionCase{"EveryMisbehaviour",
                   {"--pty", "--image-size", "9", "--split", "--split-pause", "5", "--pace", "110",
                    "--damage", "3", "--damage-pause", "200", "--noise", "--seed", "9"},
                   ParseResult::Run},
        OptionCase{"MakeImage",
                   {"--make-image", "x.sdl", "--blocks", "3", "--short-fields"},
                   ParseResult::Run},
        OptionCase{"MakeList",
                   {"--make-list", "x.ser", "--records", "2", "--first", "-5"},
                   ParseResult::Run},
        OptionCase{"RecordAndWait",
                   {"--pty", "--mode", "serial", "--sent", "s.bin", "--wait-pc"},
                   ParseResult::Run},
        OptionCase{
            "MeasuringScripts",
            {"--pty", "--mode", "flood", "--seconds", "2", "--rate", "9000", "--chunk-us", "250"},
            ParseResult::Run},
        OptionCase{
            "TimingRequests", {"--pty", "--mode", "timing", "--requests", "9"}, ParseResult::Run},
        OptionCase{"SecondsForADownload",
                   {"--pty", "--image-size", "1", "--seconds", "2"},
                   ParseResult::Bad},
        OptionCase{"ZeroRate", {"--pty", "--mode", "flood", "--rate", "0"}, ParseResult::Bad},
        OptionCase{
            "SentWithoutLine", {"--make-image", "x.sdl", "--sent", "s.bin"}, ParseResult::Bad},
        OptionCase{"ReceivedWithoutLine",
                   {"--make-image", "x.sdl", "--received", "r.bin"},
                   ParseResult::Bad},
        OptionCase{"ReceivedOnAPty",
                   {"--pty", "--mode", "silent", "--received", "r.bin"},
                   ParseResult::Run},
        OptionCase{"WaitPcWithoutLine", {"--make-list", "x.ser", "--wait-pc"}, ParseResult::Bad},
        OptionCase{"Help", {"--pty", "--help"}, ParseResult::Help},
        OptionCase{"Version", {"--version", "--pty"}, ParseResult::Version},
        OptionCase{"VersionShort", {"--make-image", "x.sdl", "-V"}, ParseResult::Version},
        OptionCase{"Nothing", {}, ParseResult::Bad},
        OptionCase{
            "PtyAndDevice", {"--pty", "--device", "/dev/x", "--image-size", "1"}, ParseResult::Bad},
        OptionCase{"DownloadWithoutSize", {"--pty"}, ParseResult::Bad},
        OptionCase{"LinkWithoutPty",
                   {"--device", "/dev/x", "--link", "/tmp/l", "--mode", "erase"},
                   ParseResult::Bad},
        OptionCase{"UnknownOption", {"--pty", "--image-size", "1", "--frob"}, ParseResult::Bad},
        OptionCase{"MissingValue", {"--pty", "--image-size"}, ParseResult::Bad},
        OptionCase{"FlagWithValue", {"--pty=1", "--image-size", "1"}, ParseResult::Bad},
        OptionCase{"BadMode", {"--pty", "--mode", "upload"}, ParseResult::Bad},
        OptionCase{"ZeroImageSize", {"--pty", "--image-size", "0"}, ParseResult::Bad},
        OptionCase{
            "NegativeCount", {"--pty", "--image-size", "1", "--count", "-1"}, ParseResult::Bad},
        OptionCase{"TrailingGarbage", {"--pty", "--image-size", "12x"}, ParseResult::Bad},
        OptionCase{"ZeroRetry", {"--pty", "--image-size", "1", "--retry", "0"}, ParseResult::Bad},
        OptionCase{"PaceTooSlow", {"--pty", "--image-size", "1", "--pace", "10"}, ParseResult::Bad},
        OptionCase{"BothSplits",
                   {"--pty", "--image-size", "1", "--split", "--split-bytes"},
                   ParseResult::Bad},
        OptionCase{
            "DamageInSerialMode", {"--pty", "--mode", "serial", "--damage", "1"}, ParseResult::Bad},
        OptionCase{"ExpectInEraseMode",
                   {"--pty", "--mode", "erase", "--expect", "l.ser"},
                   ParseResult::Bad},
        OptionCase{"BlocksWithoutMakeImage",
                   {"--pty", "--image-size", "1", "--blocks", "2"},
                   ParseResult::Bad},
        OptionCase{"StxInConsoleText",
                   {"--pty", "--image-size", "1", "--console", "a\\x02"},
                   ParseResult::Bad},
        OptionCase{"WaitOpenWithoutPty",
                   {"--device", "/dev/null", "--image-size", "1", "--wait-open"},
                   ParseResult::Bad},
        OptionCase{"ReplugWithoutPty",
                   {"--device", "/dev/null", "--image-size", "1", "--replug", "1"},
                   ParseResult::Bad},
        OptionCase{"ReplugWhileMeasuring",
                   {"--pty", "--mode", "flood", "--replug", "1"},
                   ParseResult::Bad},
        OptionCase{
            "ReplugNever", {"--pty", "--image-size", "1", "--replug", "0"}, ParseResult::Bad},
        OptionCase{"ReplugEverySecondStb",
                   {"--pty", "--link", "/tmp/com1", "--image-size", "1", "--replug", "2"},
                   ParseResult::Run},
        OptionCase{
            "NegativeLinger", {"--pty", "--image-size", "1", "--linger", "-1"}, ParseResult::Bad},
        OptionCase{
            "BadEscape", {"--pty", "--image-size", "1", "--console", "a\\q"}, ParseResult::Bad},
        OptionCase{
            "Duration", {"--pty", "--image-size", "1", "--duration", "0.5"}, ParseResult::Run},
        OptionCase{"DurationAndCount",
                   {"--pty", "--image-size", "1", "--duration", "60", "--count", "2"},
                   ParseResult::Bad},
        OptionCase{
            "ZeroDuration", {"--pty", "--image-size", "1", "--duration", "0"}, ParseResult::Bad},
        OptionCase{
            "DurationWithoutLine", {"--make-list", "x.ser", "--duration", "1"}, ParseResult::Bad},
        OptionCase{"StrayStxAndDotsInADownload",
                   {"--pty", "--image-size", "1", "--stray-stx", "--dot"},
                   ParseResult::Run},
        OptionCase{"StrayStxInSerialMode", {"--pty", "--mode", "serial", "--stray-stx"},
                   ParseResult::Run},
        OptionCase{"DotsBeforeTimedRequests", {"--pty", "--mode", "timing", "--dot"},
                   ParseResult::Run},
        OptionCase{"DotsInSerialMode", {"--pty", "--mode", "serial", "--dot"}, ParseResult::Bad},
        OptionCase{"StrayStxWhileMeasuring", {"--pty", "--mode", "timing", "--stray-stx"},
                   ParseResult::Bad},
        OptionCase{"DotWithValue", {"--pty", "--image-size", "1", "--dot=2"}, ParseResult::Bad}),
    [](const auto& param) { return std::string(param.param.name); });

// A plain TEST may share the name Options with the parameterised suite, because that one is
// registered as Cases/Options. This test covers what the table leaves out: the values stored after
// a successful parse.
TEST(Options, ValuesAreConverted) {
    SimOptions options;
    std::string error;
    // No --mode is given, so the download rules apply, and --expect stands in for --image-size.
    // The assertion is fatal because the checks below mean nothing after a refusal. The doubled
    // backslashes are C++ quoting: the parser receives the escapes as typed text and has to decode
    // them itself.
    ASSERT_EQ(ParseSimOptions({"--pty", "--link", "/tmp/com1", "--expect", "img.sdl", "--retry",
                               "0.25", "--timeout", "3", "--console", "boot\\r\\n\\x7e\\\\",
                               "--count", "4", "--pace", "9600", "--linger", "1.5", "--wait-open",
                               "--stray-stx", "--dot"},
                              &options, &error),
              ParseResult::Run)
        << error;
    EXPECT_TRUE(options.pty);
    EXPECT_EQ(options.linkPath, "/tmp/com1");
    // Seconds on the command line become whole milliseconds: 0.25 s is 250.
    EXPECT_EQ(options.retryMs, 250);
    EXPECT_EQ(options.timeoutMs, 3000);
    // Four escapes are decoded: \r, \n, \x7e as the tilde, and a doubled backslash as a single
    // one. With "boot" that makes eight characters.
    EXPECT_EQ(options.console, "boot\r\n~\\");
    EXPECT_EQ(options.count, 4u);
    // The pace is kept as the baud figure typed, not turned into a delay.
    EXPECT_EQ(options.misbehave.paceBaud, 9600);
    // This flag tells an image size that was left out from one that was given; --expect must not
    // set it.
    EXPECT_FALSE(options.haveImageSize);
    // The fraction has to survive the conversion: 1.5 s is 1500 ms, not 1000.
    EXPECT_EQ(options.lingerMs, 1500);
    EXPECT_TRUE(options.waitOpen);
    // Both of these are accepted together in a download, where the table shows each of them
    // refused in some other mode.
    EXPECT_TRUE(options.misbehave.strayStx);
    EXPECT_TRUE(options.misbehave.dot);
}

} // namespace
