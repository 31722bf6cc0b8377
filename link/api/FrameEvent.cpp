/*
 * Builds the events a frame scanner returns and words the reason a frame was rejected. The
 * builders judge nothing; the length they set decides where the next scan starts.
 */
#include "FrameEvent.h"

#include "LinkTypes.h"

const char* NotFrameText(NotFrameReason reason) {
    switch (reason) {
    case NotFrameReason::WrongEtx:
        return "no ETX where its command puts it";
    case NotFrameReason::UnknownCommand:
        return "no command of this mode";
    case NotFrameReason::Unfinished:
        return "the line went quiet before its last byte";
    case NotFrameReason::Noise:
        return "a stray STX";
    case NotFrameReason::None:
        break;
    }
    return "";
}

namespace {

// Gives 0 when the STX ends the pass, so nothing beyond it is read: with length 5 and pos 4, 4 + 1
// < 5 fails.
uint8_t CommandAt(const uint8_t* data, uint32_t length, uint32_t pos) {
    return pos + 1 < length ? data[pos + 1] : 0;
}

} // namespace

FrameEvent TextRunAt(const uint8_t* data, uint32_t length, uint32_t pos) {
    // The caller must rule out an STX at pos first; the run would otherwise be empty and the scan
    // would not advance.
    uint32_t end = pos;
    while (end < length && data[end] != frame::kStx) {
        ++end;
    }
    FrameEvent event;
    event.kind = FrameEventKind::Text;
    event.pos = pos;
    event.length = end - pos;
    return event;
}

FrameEvent NotFrameAt(const uint8_t* data, uint32_t length, uint32_t pos, uint32_t covered,
                      NotFrameReason reason) {
    FrameEvent event;
    event.kind = FrameEventKind::NotFrame;
    event.pos = pos;
    // A covered of 1 skips the STX alone, so the byte after it is scanned afresh.
    event.length = covered;
    event.command = CommandAt(data, length, pos);
    event.reason = reason;
    return event;
}

FrameEvent NeedMoreAt(const uint8_t* data, uint32_t length, uint32_t pos) {
    FrameEvent event;
    event.kind = FrameEventKind::NeedMore;
    event.pos = pos;
    event.length = length - pos;
    event.command = CommandAt(data, length, pos);
    return event;
}
