/*
 * Takes apart the text the engine showed and, from the raw bytes the STB sent, builds the text it
 * should have shown, so that a test can compare the two. On the byte side, Walk splits the stream
 * into text and frames, FrameAt recognises one frame and words its trace, and ExpectedView and
 * TextOf differ only in what they keep. On the text side, the functions search for the CR LF and
 * "<<" that open a trace line.
 */
#include "view_text.h"

#include <cstdio>
#include <regex>

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    // The search resumes one character on, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<TraceLine> TraceLines(const std::string& view) {
    std::vector<TraceLine> lines;
    const std::string open = "\r\n<<";
    for (size_t at = view.find(open); at != std::string::npos; at = view.find(open, at + 1)) {
        const size_t nameStart = at + open.size();
        const size_t close = view.find(">>", nameStart);
        if (close == std::string::npos) {
            break;
        }
        const size_t restStart = close + 2;
        // The rest keeps its leading space: "\r\n<<DATA_REQUEST>> off = 0;len=5\r\n" gives the
        // name DATA_REQUEST and the rest " off = 0;len=5".
        const size_t end = view.find_first_of("\r\n\x02", restStart);
        lines.push_back({view.substr(nameStart, close - nameStart),
                         view.substr(restStart, end == std::string::npos ? std::string::npos
                                                                         : end - restStart)});
    }
    return lines;
}

std::vector<std::string> TraceNames(const std::string& view) {
    std::vector<std::string> names;
    for (const auto& line : TraceLines(view)) {
        names.push_back(line.name);
    }
    return names;
}

std::string DataRequestTrace(uint32_t offset, uint32_t length) {
    char text[80];
    // Both values print as signed, so an offset of 0xFFFFFFFF reads -1. The longest result is 50
    // characters, well within the buffer.
    std::snprintf(text, sizeof text, "<<DATA_REQUEST>> off = %d;len=%d",
                  static_cast<int32_t>(offset), static_cast<int32_t>(length));
    return text;
}

std::vector<SimRequest> SimRequests(const std::vector<std::string>& lines) {
    static const std::regex pattern("stbsim: request [0-9]+ offset ([0-9]+) length ([0-9]+)");
    std::vector<SimRequest> requests;
    for (const auto& line : lines) {
        std::smatch match;
        // The whole line must match: "stbsim: request 3 offset 13 length 12" gives {13, 12}, and
        // other lines are skipped.
        if (std::regex_match(line, match, pattern)) {
            requests.push_back({static_cast<uint32_t>(std::stoul(match[1])),
                                static_cast<uint32_t>(std::stoul(match[2]))});
        }
    }
    return requests;
}

namespace {

// The trace line of the whole frame at sent[i] and its length; 0 when the
// bytes there are not a whole frame of the mode.
size_t FrameAt(const Bytes& sent, size_t i, LinkMode mode, bool eraseFlag, std::string* trace) {
    if (i + 2 >= sent.size()) {
        return 0;
    }
    const uint8_t command = sent[i + 1];
    // Tested before the short frames because here sent[i + 2] is the low byte of the length, not
    // the end mark.
    if (mode == kLinkModeDownload && command == frame::kCmdDataRequest) {
        if (i + 8 >= sent.size() || sent[i + 8] != frame::kEtx) {
            return 0;
        }
        // Both fields come low byte first, the length before the offset: 0C 00 0D 00 00 00 is
        // length 12, offset 13.
        const uint32_t length = sent[i + 2] | static_cast<uint32_t>(sent[i + 3]) << 8;
        const uint32_t offset = sent[i + 4] | static_cast<uint32_t>(sent[i + 5]) << 8 |
                                static_cast<uint32_t>(sent[i + 6]) << 16 |
                                static_cast<uint32_t>(sent[i + 7]) << 24;
        *trace = "\r\n" + DataRequestTrace(offset, length);
        return 9;
    }
    if (sent[i + 2] != frame::kEtx) {
        return 0;
    }
    if (mode == kLinkModeDownload && command == frame::kCmdStart) {
        *trace = "\r\n<<STB_START>>";
    } else if (mode == kLinkModeDownload && command == frame::kCmdTimeRequest) {
        *trace = "\r\n<<TIME_REQUEST>>";
    } else if (mode == kLinkModeSerial && command == frame::kCmdStart) {
        *trace = eraseFlag ? "\r\n<<KOVA_ERASE_KEY>>" : "\r\n<<KOVA_SER_START>>";
    } else if (mode == kLinkModeSerial && command == frame::kCmdSerialData) {
        *trace = "\r\n<<KOVA_SER_DATA>>";
    } else if (mode == kLinkModeSerial && command == frame::kCmdEraseData) {
        *trace = "\r\n<<KOVA_ERASE_DATA>>";
    } else {
        // A command that belongs to the other mode ends here too, and so makes Walk fail.
        return 0;
    }
    return 3;
}

// Walks sent, handing each text byte to text and each frame's trace to frames.
template <typename Text, typename Frame>
bool Walk(const Bytes& sent, LinkMode mode, bool eraseFlag, Text text, Frame frames) {
    for (size_t i = 0; i < sent.size();) {
        if (sent[i] != frame::kStx) {
            text(static_cast<char>(sent[i++]));
            continue;
        }
        std::string trace;
        const size_t length = FrameAt(sent, i, mode, eraseFlag, &trace);
        if (length == 0) {
            return false;
        }
        frames(trace);
        // Skipping the whole frame keeps a payload byte equal to kStx from being taken for a new
        // frame.
        i += length;
    }
    return true;
}

} // namespace

std::optional<std::string> ExpectedView(const Bytes& sent, LinkMode mode, bool eraseFlag) {
    std::string view;
    bool traceOpen = false; // text after a trace line starts on a fresh line
    const auto text = [&](char c) {
        // Only the first character after a trace can add the break: a start frame and then "OK" in
        // download mode give "\r\n<<STB_START>>\r\nOK". A second frame needs none, since its trace
        // brings its own CR LF.
        if (traceOpen && c != '\r' && c != '\n') {
            view += "\r\n";
        }
        traceOpen = false;
        view += c;
    };
    const auto frame = [&](const std::string& trace) {
        view += trace;
        traceOpen = true;
    };
    if (!Walk(sent, mode, eraseFlag, text, frame)) {
        return std::nullopt;
    }
    return view;
}

std::optional<std::string> TextOf(const Bytes& sent, LinkMode mode) {
    std::string text;
    // The erase flag changes only the wording of a trace, which is dropped here, so false serves
    // for either case.
    if (!Walk(
            sent, mode, false, [&](char c) { text += c; }, [](const std::string&) {})) {
        return std::nullopt;
    }
    return text;
}

std::string WithoutPortLost(const std::string& view, bool* found) {
    const size_t at = view.rfind("\r\n<<PORT LOST>>");
    *found = at != std::string::npos && view.find("\r\n<<", at + 1) == std::string::npos;
    // The cut runs to the end of the view, so text after the port-lost line goes with it; a later
    // trace line leaves the view whole.
    return *found ? view.substr(0, at) : view;
}
