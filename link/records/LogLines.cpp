/*
 * Turns link events into one-line phrases for the protocol log. The frame, answer and damage
 * describers build a fresh string from their arguments and lean on LogHex for raw bytes, while
 * console text goes through Escape one byte at a time. No state is kept between calls; each byte
 * pointer must be good for the length given with it.
 */
#include "LogLines.h"

#include <algorithm>
#include <cstdio>

#include "link/api/AnswerKind.h"

using namespace frame;

std::string LogHex(const uint8_t* bytes, uint32_t length, uint32_t max) {
    std::string hex;
    const uint32_t shown = std::min(length, max);
    for (uint32_t k = 0; k < shown; ++k) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", bytes[k]);
        hex += (k == 0 ? "" : " ") + std::string(two);
    }
    // The tail gives the full length, not the number left out: 40 bytes with max 32 print 32 pairs
    // and then "... (40 bytes)".
    if (shown < length) {
        hex += " ... (" + std::to_string(length) + " bytes)";
    }
    return hex;
}

std::string DescribeFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) {
    // The mode is looked at first because the same start command reads differently in each; a
    // command without words in its mode falls out of the switch to the hex dump at the end.
    if (mode == kLinkModeDownload) {
        switch (event.command) {
        case kCmdStart:
            return "STB start";
        case kCmdTimeRequest:
            return "time request";
        case kCmdDataRequest:
            return "data request off=" + std::to_string(event.offset) +
                   " len=" + std::to_string(event.dataLength);
        default:
            break;
        }
    } else {
        switch (event.command) {
        case kCmdStart:
            return "STB start (serial-number mode)";
        case kCmdSerialData:
            return "serial data request";
        case kCmdEraseData:
            return "erase data request";
        default:
            break;
        }
    }
    return "frame " + LogHex(bytes, event.length);
}

namespace {

std::string ImageBytes(uint32_t length) {
    return std::to_string(length) + (length == 1 ? " image byte" : " image bytes");
}

std::string AnswerWords(AnswerKind kind, const uint8_t* bytes, uint32_t length) {
    switch (kind) {
    case AnswerKind::StartAck:
        return "ack " + LogHex(bytes, length);
    case AnswerKind::TimeReply:
        return "time " + LogHex(bytes, length);
    case AnswerKind::ImageBytes:
        // Image data is given by its count alone, so a download does not fill the log with hex.
        return ImageBytes(length);
    case AnswerKind::ImageBytesUnasked:
        return ImageBytes(length) + ", the next segment unasked";
    case AnswerKind::SerialData:
        return "serial data " + LogHex(bytes, length);
    case AnswerKind::EraseData:
        return "erase data " + LogHex(bytes, length);
    case AnswerKind::TypedKeys:
        return "typed keys " + LogHex(bytes, length);
    }
    return "answer " + LogHex(bytes, length); // a kind added without words of its own
}

void Escape(unsigned char c, std::string& out) {
    switch (c) {
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '"':
    case '\\':
        out += '\\';
        out += static_cast<char>(c);
        return;
    default:
        break;
    }
    // DEL (0x7F) is escaped along with the control and high bytes; ESC, for example, comes out as
    // \x1B.
    if (c < 0x20 || c >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    } else {
        out += static_cast<char>(c);
    }
}

} // namespace

std::string DescribeAnswer(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                           const WriteResult& result) {
    std::string words = AnswerWords(kind, bytes, length);
    if (!result.Complete(length)) {
        // The minimum keeps the count shown from passing length, should written be larger.
        words += ": only " + std::to_string(std::min(result.written, length)) + " of " +
                 std::to_string(length) + " bytes went out (" + WriteFaultText(result) + ")";
    }
    return words;
}

std::string DescribeDamaged(const uint8_t* bytes, uint32_t count, NotFrameReason reason) {
    return "damaged frame " + LogHex(bytes, count) + ": " + NotFrameText(reason);
}

std::vector<std::string> QuoteConsoleText(std::string_view text) {
    std::vector<std::string> lines;
    std::string line = "\"";
    for (size_t k = 0; k < text.size(); ++k) {
        Escape(static_cast<unsigned char>(text[k]), line);
        // A line closes after its newline or at the last byte, so "a\nb" gives two quoted lines,
        // text ending in a newline gives no empty line after it, and empty text gives none.
        if (text[k] == '\n' || k + 1 == text.size()) {
            lines.push_back(line + "\"");
            line = "\"";
        }
    }
    return lines;
}
