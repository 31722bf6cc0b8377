// The STB's control bytes on a terminal: ESC and the C1 controls become
// visible text, everything else passes, however the text was cut.

#include <gtest/gtest.h>

#include <string>

#include "ControlEscaper.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string in;
    std::string shown;
};

// The bytes 0x80-0x9F are escaped only where they stand outside a valid UTF-8 character: 0x82
// passes inside E2 82 AC, but after E0 it would be an overlong form and shows as \x82. Literals
// are split where a hex digit follows an escape, which would otherwise take it in; the one holding
// NUL needs its length.
const EscapeCase kCases[] = {
    {"plain text and the controls that pass", "boot ok\a\b\t\r\n", "boot ok\a\b\t\r\n"},
    {"a window title change", "\x1b]0;owned\x07", "^[]0;owned\x07"},
    {"the cursor-position query", "\x1b[6n", "^[[6n"},
    {"a clipboard write", "\x1b]52;c;aGk=\x1b\\", "^[]52;c;aGk=^[\\"},
    {"single C1 bytes", std::string("\x9b") + "2J\x90\x9f\x80", "\\x9b2J\\x90\\x9f\\x80"},
    {"C1 as UTF-8 characters",
     "\xc2\x9b"
     "6n\xc2\x80\xc2\x9f",
     "\\u009b6n\\u0080\\u009f"},
    {"UTF-8 text with continuation bytes 0x80-0x9F", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"Latin-1 and other bytes of no character pass", "caf\xe9 \xff\xa0", "caf\xe9 \xff\xa0"},
    {"a lead byte followed by ESC", "\xe2\x1b[2J", "\xe2^[[2J"},
    {"a cut character: its C1 continuation is escaped",
     "\xe2\x9b"
     "A",
     "\xe2\\x9b"
     "A"},
    {"an overlong form is no character", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
    {"a surrogate is no character", "\xed\xa0\x80", "\xed\xa0\\x80"},
    {"DEL and NUL pass", std::string("\x7f\0x", 3), std::string("\x7f\0x", 3)},
};

// The flush belongs to the result: an input ending in an unfinished character would otherwise lose
// its tail.
std::string FilterWhole(const std::string& in) {
    CControlEscaper escaper;
    std::string out;
    escaper.Filter(in.data(), in.size(), &out);
    escaper.Flush(&out);
    return out;
}

// Every cut into two writes, and one byte a write.
std::string FilterCutAt(const std::string& in, size_t cut) {
    CControlEscaper escaper;
    std::string out;
    escaper.Filter(in.data(), cut, &out);
    escaper.Filter(in.data() + cut, in.size() - cut, &out);
    escaper.Flush(&out);
    return out;
}

} // namespace

TEST(ControlEscaper, ShowsEscAndC1EscapedAndPassesTheRest) {
    for (const EscapeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilterWhole(c.in), c.shown);
        // Both ends are included, so an empty write before or after the text must change nothing
        // either.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            EXPECT_EQ(FilterCutAt(c.in, cut), c.shown) << "cut at " << cut;
        }
        CControlEscaper escaper;
        std::string out;
        // The same variable holds each byte in turn, so whatever the escaper holds back between
        // writes must be its own copy.
        for (char byte : c.in) {
            escaper.Filter(&byte, 1, &out);
        }
        escaper.Flush(&out);
        EXPECT_EQ(out, c.shown) << "a byte a write";
    }
}

TEST(ControlEscaper, AnUnfinishedCharacterWaitsForItsEndAndPassesAtTheFlush) {
    CControlEscaper escaper;
    std::string out;
    // Five bytes: "ok ", then E2 82, the first two of the three that make the euro sign.
    escaper.Filter("ok \xe2\x82", 5, &out);
    EXPECT_EQ(out, "ok ") << "the cut character is held";
    escaper.Filter("\xac", 1, &out);
    EXPECT_EQ(out, "ok \xe2\x82\xac");

    out.clear();
    // C2 could begin a C1 character such as C2 9B, so it can't be shown until the next byte or the
    // flush decides.
    escaper.Filter("\xc2", 1, &out);
    EXPECT_EQ(out, "");
    escaper.Flush(&out);
    EXPECT_EQ(out, "\xc2") << "a lead byte never finished passes as it came";
}
