#include "SerialScanner.h"

#include "LinkTypes.h"

using namespace frame;

namespace {

bool IsSerialCommand(uint8_t command) {
    return command == kCmdStart || command == kCmdSerialData || command == kCmdEraseData;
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
        // A true prefix (a lone STX, or STX and a command) is damaged; an STX
        // before a byte that is no command is noise.
        return NotFrameAt(data, length, pos, 1,
                          pos + 1 >= length || command ? NotFrameReason::Unfinished
                                                       : NotFrameReason::Noise);
    }
    const bool etx = data[pos + 2] == kEtx;
    if (!command) {
        return etx ? NotFrameAt(data, length, pos, kSerialFrameLength,
                                NotFrameReason::UnknownCommand)
                   : NotFrameAt(data, length, pos, 1, NotFrameReason::Noise);
    }
    // With the erase flag set, the start frame's third byte is not examined.
    if (!etx && !(eraseKey && data[pos + 1] == kCmdStart)) {
        return NotFrameAt(data, length, pos, kSerialFrameLength, NotFrameReason::WrongEtx);
    }
    FrameEvent event;
    event.kind = FrameEventKind::Frame;
    event.pos = pos;
    event.length = kSerialFrameLength;
    event.command = data[pos + 1];
    return event;
}
