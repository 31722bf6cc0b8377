#include "DownloadScanner.h"

#include "link/api/LinkTypes.h"

using namespace frame;

namespace {

// The frame length a download-mode command fixes; 0 for no command of the mode.
uint32_t FrameLength(uint8_t command) {
    switch (command) {
    case kCmdStart:
        return kStartLength;
    case kCmdDataRequest:
        return kDataRequestLength;
    case kCmdTimeRequest:
        return kTimeRequestLength;
    default:
        return 0;
    }
}

// A whole, well-formed frame of the mode lies at q and ends at or before last.
bool WholeFrameAt(const uint8_t* data, uint32_t length, uint32_t q, uint32_t last) {
    if (data[q] != kStx || q + 1 >= length) {
        return false;
    }
    const uint32_t size = FrameLength(data[q + 1]);
    return size != 0 && q + size - 1 <= last && q + size <= length && data[q + size - 1] == kEtx;
}

FrameEvent WholeFrame(const uint8_t* data, uint32_t pos, uint32_t size) {
    FrameEvent event;
    event.kind = FrameEventKind::Frame;
    event.pos = pos;
    event.length = size;
    event.command = data[pos + 1];
    if (event.command == kCmdDataRequest) {
        const uint8_t* f = data + pos;
        event.dataLength = static_cast<uint16_t>(f[2] | f[3] << 8);
        event.offset = f[4] | static_cast<uint32_t>(f[5]) << 8 | static_cast<uint32_t>(f[6]) << 16 |
                       static_cast<uint32_t>(f[7]) << 24;
    }
    return event;
}

// An STX that may still open a frame of the mode: a command of the mode
// (or no byte yet) whose frame has not all arrived.
bool FramePrefixAt(const uint8_t* data, uint32_t length, uint32_t q) {
    if (data[q] != kStx || q + 1 >= length) {
        return data[q] == kStx;
    }
    const uint32_t size = FrameLength(data[q + 1]);
    return size != 0 && q + size > length;
}

// The `covered` bytes from pos look like a damaged frame. If a whole frame of
// the mode begins at an STX among them, they are no frame at all: the STX at
// pos was noise (a cut frame's bytes up to that STX are skipped with it),
// and the whole frame is answered next. While such a frame may still be
// arriving, the bytes wait.
FrameEvent JudgeCandidate(const uint8_t* data, uint32_t length, uint32_t pos, uint32_t covered,
                          NotFrameReason reason, bool lineQuiet) {
    for (uint32_t q = pos + 1; q < pos + covered; ++q) {
        if (WholeFrameAt(data, length, q, length - 1)) {
            const bool cutFrame = FrameLength(data[pos + 1]) != 0;
            return NotFrameAt(data, length, pos, cutFrame ? q - pos : 1, NotFrameReason::Noise);
        }
        if (!lineQuiet && FramePrefixAt(data, length, q)) {
            return NeedMoreAt(data, length, pos);
        }
    }
    return NotFrameAt(data, length, pos, covered, reason);
}

// An STX before a byte that is no command: damaged if an ETX sits where a
// 3-byte or a 9-byte frame would end, noise once the bytes rule that out.
FrameEvent JudgeStrayStx(const uint8_t* data, uint32_t length, uint32_t pos, bool lineQuiet) {
    const uint32_t available = length - pos;
    if (available >= kStartLength && data[pos + 2] == kEtx) {
        return NotFrameAt(data, length, pos, kStartLength, NotFrameReason::UnknownCommand);
    }
    if (available >= kStartLength) {
        // A frame that begins behind this STX and is whole before a 9-byte
        // frame from here could end shows the STX was noise.
        const uint32_t last = pos + kDataRequestLength - 1;
        for (uint32_t q = pos + 2; q < length && q < last; ++q) {
            if (WholeFrameAt(data, length, q, last)) {
                return NotFrameAt(data, length, pos, 1, NotFrameReason::Noise);
            }
        }
    }
    if (available >= kDataRequestLength) {
        return data[pos + 8] == kEtx ? JudgeCandidate(data, length, pos, kDataRequestLength,
                                                      NotFrameReason::UnknownCommand, lineQuiet)
                                     : NotFrameAt(data, length, pos, 1, NotFrameReason::Noise);
    }
    return lineQuiet ? NotFrameAt(data, length, pos, 1, NotFrameReason::Noise)
                     : NeedMoreAt(data, length, pos);
}

} // namespace

FrameEvent ScanDownload(const uint8_t* data, uint32_t length, uint32_t pos, bool lineQuiet) {
    if (data[pos] != kStx) {
        return TextRunAt(data, length, pos);
    }
    if (pos + 1 >= length) {
        return lineQuiet ? NotFrameAt(data, length, pos, 1, NotFrameReason::Unfinished)
                         : NeedMoreAt(data, length, pos);
    }
    const uint32_t size = FrameLength(data[pos + 1]);
    if (size == 0) {
        return JudgeStrayStx(data, length, pos, lineQuiet);
    }
    if (length - pos < size) {
        // Quiet: all that came of the frame is judged once, as one damaged frame.
        return lineQuiet ? JudgeCandidate(data, length, pos, length - pos,
                                          NotFrameReason::Unfinished, lineQuiet)
                         : NeedMoreAt(data, length, pos);
    }
    if (data[pos + size - 1] != kEtx) {
        return JudgeCandidate(data, length, pos, size, NotFrameReason::WrongEtx, lineQuiet);
    }
    return WholeFrame(data, pos, size);
}
