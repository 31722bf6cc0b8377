#include "SerialScanner.h"

#include "link/api/LinkTypes.h"

using namespace frame;

namespace {

bool IsSerialCommand(uint8_t command) {
    return command == kCmdStart || command == kCmdSerialData || command == kCmdEraseData;
}

// A whole frame of the mode at q, all arrived.
bool WholeFrameAt(const uint8_t* data, uint32_t length, uint32_t q, bool eraseKey) {
    if (data[q] != kStx || length - q < kSerialFrameLength || !IsSerialCommand(data[q + 1])) {
        return false;
    }
    return data[q + 2] == kEtx || (eraseKey && data[q + 1] == kCmdStart);
}

// Damaged-looking bytes that hold the STX of a whole frame are a cut frame:
// skipped up to that STX, and the frame is answered next (see DownloadScanner.h).
FrameEvent JudgeCandidate(const uint8_t* data, uint32_t length, uint32_t pos, uint32_t covered,
                          NotFrameReason reason, bool lineQuiet, bool eraseKey) {
    for (uint32_t q = pos + 1; q < pos + covered; ++q) {
        if (WholeFrameAt(data, length, q, eraseKey)) {
            return NotFrameAt(data, length, pos, q - pos, NotFrameReason::Noise);
        }
        if (!lineQuiet && data[q] == kStx && length - q < kSerialFrameLength &&
            (q + 1 >= length || IsSerialCommand(data[q + 1]))) {
            return NeedMoreAt(data, length, pos);
        }
    }
    return NotFrameAt(data, length, pos, covered, reason);
}

} // namespace

FrameEvent ScanSerial(const uint8_t* data, uint32_t length, uint32_t pos, bool lineQuiet,
                      bool eraseKey) {
    if (data[pos] != kStx) {
        return TextRunAt(data, length, pos);
    }
    const bool command = pos + 1 < length && IsSerialCommand(data[pos + 1]);
    if (length - pos < kSerialFrameLength) {
        if (!lineQuiet) {
            return NeedMoreAt(data, length, pos);
        }
        // A true prefix (a lone STX, or STX and a command) is damaged, all
        // of it at once; an STX before a byte that is no command is noise.
        return pos + 1 >= length || command
                   ? NotFrameAt(data, length, pos, length - pos, NotFrameReason::Unfinished)
                   : NotFrameAt(data, length, pos, 1, NotFrameReason::Noise);
    }
    const bool etx = data[pos + 2] == kEtx;
    if (!command) {
        return etx ? NotFrameAt(data, length, pos, kSerialFrameLength,
                                NotFrameReason::UnknownCommand)
                   : NotFrameAt(data, length, pos, 1, NotFrameReason::Noise);
    }
    // With the erase flag set, the start frame's third byte is not examined.
    if (!etx && !(eraseKey && data[pos + 1] == kCmdStart)) {
        return JudgeCandidate(data, length, pos, kSerialFrameLength, NotFrameReason::WrongEtx,
                              lineQuiet, eraseKey);
    }
    FrameEvent event;
    event.kind = FrameEventKind::Frame;
    event.pos = pos;
    event.length = kSerialFrameLength;
    event.command = data[pos + 1];
    return event;
}
