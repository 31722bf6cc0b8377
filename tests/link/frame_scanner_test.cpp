// The two frame scanners: byte streams in, events out. No engine, no port.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/engine/DownloadScanner.h"
#include "link/engine/SerialScanner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Erase is no third scanner: ScanAt sends it to ScanSerial with the erase flag set, while Serial
// goes there with the flag clear.
enum class Mode { Download, Serial, Erase };

// Gives both scanners one signature, so ScanAll and ScanInTwo can drive either. The scanner gets
// the whole buffer and a start position, and the event's pos counts from the start of that buffer.
FrameEvent ScanAt(Mode mode, const Bytes& bytes, uint32_t pos, bool quiet) {
    const auto length = static_cast<uint32_t>(bytes.size());
    if (mode == Mode::Download) {
        return ScanDownload(bytes.data(), length, pos, quiet);
    }
    return ScanSerial(bytes.data(), length, pos, quiet, mode == Mode::Erase);
}

// Turns an event into a short token that the tables compare: T for text, F for a frame, N for held
// bytes and X for bytes that are no frame, with the reason and length. The bytes passed must be
// the buffer that was scanned, because the text is cut out of it by e.pos.
std::string Describe(const FrameEvent& e, const Bytes& bytes) {
    char text[64];
    switch (e.kind) {
    case FrameEventKind::Text:
        return "T:" + std::string(bytes.begin() + e.pos, bytes.begin() + e.pos + e.length);
    case FrameEventKind::Frame:
        // Command 0x02 is the one whose token also shows the decoded length and offset, so the
        // tables check the byte order too.
        if (e.command == 0x02) {
            std::snprintf(text, sizeof text, "F:02(len=%u,off=%u)", e.dataLength, e.offset);
        } else {
            std::snprintf(text, sizeof text, "F:%02X", e.command);
        }
        return text;
    case FrameEventKind::NeedMore:
        return "N@" + std::to_string(e.pos);
    // Leaves the switch instead of returning, so the reason is worked out below.
    case FrameEventKind::NotFrame:
        break;
    }
    const char* why = "";
    switch (e.reason) {
    case NotFrameReason::WrongEtx:
        why = "etx";
        break;
    case NotFrameReason::UnknownCommand:
        why = "cmd";
        break;
    case NotFrameReason::Unfinished:
        why = "unfinished";
        break;
    case NotFrameReason::Noise:
        why = "noise";
        break;
    case NotFrameReason::None:
        break;
    }
    std::snprintf(text, sizeof text, "X:%s/%u", why, e.length);
    return text;
}

// Scans the whole stream as one pass; stops at the first NeedMore.
std::string ScanAll(Mode mode, const Bytes& bytes, bool quiet = false) {
    std::string out;
    // The position moves by the length of the event just returned, so the events must join without
    // gaps for the tokens to cover the stream.
    for (uint32_t pos = 0; pos < bytes.size();) {
        const FrameEvent e = ScanAt(mode, bytes, pos, quiet);
        EXPECT_EQ(e.pos, pos);
        out += (out.empty() ? "" : " ") + Describe(e, bytes);
        // NeedMore is written out before the loop ends, so a table can state where the held bytes
        // begin: "ab" and a lone STX give "T:ab N@2".
        if (e.kind == FrameEventKind::NeedMore) {
            break;
        }
        EXPECT_GT(e.length, 0u) << "every event moves on";
        pos += e.length;
    }
    return out;
}

// Takes ints so that a case can mix numbers and characters, as in {2, 'x', 1}; each is cut to one
// byte.
Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The left operand is taken by value and extended, so the shared constants such as kStart stay
// unchanged when cases are built from them.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

const Bytes kStart = B({0x02, 0x01, 0x03});
const Bytes kTime = B({0x02, 0x03, 0x03});
// Nine bytes: STX, command, two length bytes, four offset bytes and ETX, with the low byte first
// in both fields. 02 00 is length 2, and 15 00 00 00 is offset 21.
const Bytes kRequest = B({0x02, 0x02, 0x02, 0x00, 0x15, 0x00, 0x00, 0x00, 0x03});

struct Case {
    const char* name;
    Bytes bytes;
    std::string events;
};

// A known command fixes where the ETX must stand: the third byte for 01 and 03, the ninth for 02.
// After an unknown command an ETX in either place makes a damaged frame of 3 or 9 bytes; otherwise
// only the STX is noise and the rest is read again. A whole frame found further on settles it
// sooner, as in 02 'x' 02 01 03. But 02 02 01 03 has to wait, since it may be a data request of
// length 0x0301.
TEST(DownloadScanner, JudgesEveryByteAsSoonAsTheBytesDecide) {
    const Case cases[] = {
        {"console text", Text("boot\r\n"), "T:boot\r\n"},
        {"text around a start frame", Text("ab") + kStart + Text("cd"), "T:ab F:01 T:cd"},
        {"time and data request", kTime + kRequest, "F:03 F:02(len=2,off=21)"},
        {"STX and ETX inside the fields", B({2, 2, 3, 2, 2, 3, 0, 0, 3}), "F:02(len=515,off=770)"},
        {"wrong ETX is damaged at once", B({2, 1, 5}) + Text("x"), "X:etx/3 T:x"},
        {"data request with a wrong ETX", B({2, 2, 0, 0, 0, 0, 0, 0, 4}) + kStart, "X:etx/9 F:01"},
        {"no command, ETX as the 3rd byte", B({2, 7, 3}) + Text("x"), "X:cmd/3 T:x"},
        {"no command, ETX as the 9th byte", B({2, 'x', 1, 1, 1, 1, 1, 1, 3}) + Text("y"),
         "X:cmd/9 T:y"},
        {"stray STX before text", B({2}) + Text("xabcdefgh"), "X:noise/1 T:xabcdefgh"},
        {"stray STX, a start frame behind it", B({2, 'x'}) + kStart, "X:noise/1 T:x F:01"},
        {"stray STX, a time request ending on its 9th byte",
         B({2, 'x', 'y', 'z', 'w', 'v'}) + kTime, "X:noise/1 T:xyzwv F:03"},
        {"stray STX before an STX reads as a data request", B({2}) + kStart, "N@0"},
        {"stray STX before an ETX reads as a time request", B({2, 3, 3}) + Text("ok"), "F:03 T:ok"},
        {"lone STX waits", Text("ab") + B({2}), "T:ab N@2"},
        {"half a start frame waits", Text("ab") + B({2, 1}), "T:ab N@2"},
        {"eight bytes of a data request wait", Bytes(kRequest.begin(), kRequest.end() - 1), "N@0"},
        {"stray STX waits for its 9th byte", B({2, 'x', 'y'}), "N@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanAll(Mode::Download, c.bytes), c.events);
    }
}

// With quiet set, nothing more is expected, so no case ends in NeedMore. The same bytes can be
// judged differently from the test above: 02 'x' 'y' waits there, but here its STX is noise and
// "xy" is text. A cut frame with a known command goes as one piece, so 02 02 02 is a single event
// of three bytes, not three lone STX bytes.
TEST(DownloadScanner, AQuietLineDecidesWhatIsLeft) {
    const Case cases[] = {
        {"lone STX is damaged", Text("ab") + B({2}), "T:ab X:unfinished/1"},
        {"half a start frame is damaged, both bytes at once", B({2, 1}), "X:unfinished/2"},
        {"a stray STX is noise", B({2, 'x', 'y'}), "X:noise/1 T:xy"},
        {"a data request cut short is one damaged frame", B({2, 2, 1, 0, 1}), "X:unfinished/5"},
        {"STX bytes in a cut frame are not judged again", B({2, 2, 2}), "X:unfinished/3"},
        {"a cut frame before a whole one", B({2, 2, 1}) + kStart, "X:noise/3 F:01"},
        {"whole frames need no quiet", kStart, "F:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanAll(Mode::Download, c.bytes, true), c.events);
    }
}

// Bytes that would be a damaged frame but hold the STX of a whole frame are
// no frame: the STX before it was noise, and the whole frame is answered.
TEST(DownloadScanner, DamagedLookingBytesThatHoldAWholeFrameAreNoise) {
    // All but the ETX. With a whole request behind it, the ninth byte is that request's STX, which
    // makes the first eight bytes noise instead of a nine-byte damaged frame that would swallow
    // the STX.
    const Bytes cutRequest(kRequest.begin(), kRequest.end() - 1);
    // Length 1 at 0x30000: the offset's third byte is an ETX where a frame
    // from the stray STX two bytes before would end.
    const Bytes highRequest = B({2, 2, 1, 0, 0, 0, 3, 0, 3});
    // A complete frame from the first STX wins over one inside its fields: 02 02 02 01 03 00 00 00
    // 03 is a request with length 0x0102 and offset 3, though a start frame stands at its third
    // byte. The inner STX counts only when the outer frame fails, and it can also delay the
    // verdict: 02 01 02 01 waits, while 02 01 05 is damaged at once.
    const Case cases[] = {
        {"a request cut short, then the whole request", cutRequest + kRequest,
         "X:noise/8 F:02(len=2,off=21)"},
        {"half a start frame, then a whole one", B({2, 1}) + kStart, "X:noise/2 F:01"},
        {"a stray STX before a request whose offset holds an ETX", B({2, 'x'}) + highRequest,
         "X:noise/1 T:x F:02(len=1,off=196608)"},
        {"a cut frame waits while the frame in it arrives", B({2, 1, 2, 1}), "N@0"},
        {"a whole request whose fields hold a start frame is the request",
         B({2, 2, 2, 1, 3, 0, 0, 0, 3}), "F:02(len=258,off=3)"},
        {"an STX in a damaged frame that opens no whole frame", B({2, 1, 2, 7, 3}),
         "X:etx/3 T:\x07\x03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanAll(Mode::Download, c.bytes), c.events);
    }
}

// Serial frames are three bytes long, so a verdict takes at most a few bytes more. 02 is no
// command here, which is why 02 02 01 03 gives up the first STX and answers the start frame, where
// the download scanner waits.
TEST(SerialScanner, JudgesEveryByteAsSoonAsTheBytesDecide) {
    struct SerialCase {
        const char* name;
        Mode mode;
        Bytes bytes;
        bool quiet;
        std::string events;
    };
    // Quiet also changes what an inner STX is worth: 02 01 02 waits for a possible frame at its
    // third byte, but on a quiet line that frame can't be completed and the three bytes are a
    // wrong ETX.
    const SerialCase cases[] = {
        {"text around a start frame", Mode::Serial, Text("AB") + kStart + Text("CD"), false,
         "T:AB F:01 T:CD"},
        {"serial and erase data requests", Mode::Serial, B({2, 0x34, 3, 2, 0x44, 3}), false,
         "F:34 F:44"},
        {"wrong ETX", Mode::Serial, B({2, 1, 5}) + Text("x"), false, "X:etx/3 T:x"},
        {"erase flag: the start's third byte is not examined", Mode::Erase, B({2, 1, 5}), false,
         "F:01"},
        {"erase flag: other frames still need their ETX", Mode::Erase, B({2, 0x34, 5}), false,
         "X:etx/3"},
        {"no command, ETX as the 3rd byte", Mode::Serial, B({2, 0x7F, 3, 'A', 'B'}), false,
         "X:cmd/3 T:AB"},
        {"download frames mean nothing here", Mode::Serial, Text("a") + kTime + Text("b"), false,
         "T:a X:cmd/3 T:b"},
        {"stray STX before text", Mode::Serial, B({2, 'x', 'y'}) + kStart, false,
         "X:noise/1 T:xy F:01"},
        {"stray STX before a frame", Mode::Serial, B({2}) + kStart, false, "X:noise/1 F:01"},
        {"lone STX waits", Mode::Serial, Text("hi") + B({2}), false, "T:hi N@2"},
        {"half a frame waits", Mode::Erase, B({2, 1}), false, "N@0"},
        {"an STX and a non-command wait for the third byte", Mode::Serial, B({2, 'x'}), false,
         "N@0"},
        {"quiet: half a frame is damaged", Mode::Serial, B({2, 0x34}), true, "X:unfinished/2"},
        {"a cut start frame before a whole one", Mode::Serial, B({2, 1}) + kStart, false,
         "X:noise/2 F:01"},
        {"a cut start frame waits for the frame behind it", Mode::Serial, B({2, 1, 2}), false,
         "N@0"},
        {"quiet: a cut frame before half a frame", Mode::Serial, B({2, 1, 2}), true, "X:etx/3"},
        {"quiet: an STX and a non-command is noise", Mode::Serial, B({2, 'x'}), true,
         "X:noise/1 T:x"},
    };
    for (const SerialCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanAll(c.mode, c.bytes, c.quiet), c.events);
    }
}

// The engine's way with a pass: events up to the first NeedMore, then the
// held bytes again with the rest behind them. Text runs are joined, so the
// result does not depend on where the text was cut.
std::string ScanInTwo(Mode mode, const Bytes& bytes, size_t cut) {
    // Both passes share the event list and the open text run, so text split by the cut is joined
    // again.
    std::vector<std::string> events;
    std::string text;
    // The pass is handed in because e.pos counts from the start of the buffer scanned, and the
    // second pass starts at a different byte of the stream.
    auto add = [&](const FrameEvent& e, const Bytes& pass) {
        if (e.kind == FrameEventKind::Text) {
            text.append(pass.begin() + e.pos, pass.begin() + e.pos + e.length);
            return;
        }
        // The open text run has to be stored before the event that ends it, or the order of the
        // stream would be lost.
        if (!text.empty()) {
            events.push_back("T:" + text);
            text.clear();
        }
        events.push_back(Describe(e, pass));
    };
    Bytes pass(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    uint32_t pos = 0;
    while (pos < pass.size()) {
        const FrameEvent e = ScanAt(mode, pass, pos, false);
        // Not recorded, since it only shows where the cut fell; the bytes from pos on are scanned
        // again below.
        if (e.kind == FrameEventKind::NeedMore) {
            break;
        }
        add(e, pass);
        pos += e.length;
    }
    // The second pass starts at the first byte not yet judged, not at the cut. With the download
    // stream below cut at 7, the first pass judges "boot " and holds 02 01 from position 5, so the
    // second begins with 02 01 03.
    pass.assign(bytes.begin() + pos, bytes.end());
    for (uint32_t at = 0; at < pass.size();) {
        const FrameEvent e = ScanAt(mode, pass, at, false);
        // Here the stream has ended, so a NeedMore is part of the result and is recorded.
        if (e.kind == FrameEventKind::NeedMore) {
            add(e, pass);
            break;
        }
        add(e, pass);
        at += e.length;
    }
    // Text at the very end has no event behind it to store it.
    if (!text.empty()) {
        events.push_back("T:" + text);
    }
    std::string out;
    for (const std::string& e : events) {
        out += (out.empty() ? "" : " ") + e;
    }
    return out;
}

// Checks that the scanners keep no verdict that later bytes would overturn: an early judgement on
// half a frame would show up as a different event list at some cut.
TEST(FrameScanners, AStreamCutAtAnyPointGivesTheSameEvents) {
    const Bytes download = Text("boot ") + kStart + B({2, 'x', 'y'}) + kTime + Text("..") +
                           kRequest + B({2, 1, 7}) + B({2, 9, 3}) + Text("end");
    // A cut at 0 leaves the first pass empty, so this is the uncut scan that the others are held
    // against.
    const std::string whole = ScanInTwo(Mode::Download, download, 0);
    // Two spaces stand before F:01: one belongs to the text "boot ", the other separates the
    // tokens.
    EXPECT_EQ(whole, "T:boot  F:01 X:noise/1 T:xy F:03 T:.. F:02(len=2,off=21) X:etx/3 "
                     "X:cmd/3 T:end");
    // The last cut equals the size, so the first pass gets the whole stream and the second only
    // what was held, which is nothing here because the stream ends in text.
    for (size_t cut = 1; cut <= download.size(); ++cut) {
        EXPECT_EQ(ScanInTwo(Mode::Download, download, cut), whole) << "cut at " << cut;
    }
    const Bytes serial =
        Text("hi") + kStart + B({2, 'q', 'r'}) + B({2, 0x34, 3}) + B({2, 0x44, 9}) + Text("!");
    const std::string serialWhole = ScanInTwo(Mode::Serial, serial, 0);
    EXPECT_EQ(serialWhole, "T:hi F:01 X:noise/1 T:qr F:34 X:etx/3 T:!");
    for (size_t cut = 1; cut <= serial.size(); ++cut) {
        EXPECT_EQ(ScanInTwo(Mode::Serial, serial, cut), serialWhole) << "cut at " << cut;
    }
}

} // namespace
