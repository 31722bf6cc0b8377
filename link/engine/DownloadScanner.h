#pragma once
// Download mode's frame scanner: the start frame (02 01 03), the data request
// (02 02 L0 L1 F0 F1 F2 F3 03) and the time request (02 03 03), embedded in
// console text. Every byte is judged as soon as the bytes decide it:
//  - a frame of the mode is whole as soon as its last byte is in; a wrong
//    ETX there makes it damaged at once (more bytes cannot mend it);
//  - an STX before a byte that is no command is damaged only when an ETX sits
//    where a frame of the mode would end (its 3rd or 9th byte), before any
//    later STX has begun a whole frame; otherwise the STX is noise;
//  - bytes that look damaged but hold the STX of a whole frame of the mode
//    are no frame: the STX before it was noise (with a cut frame's bytes up
//    to that STX), and the whole frame is answered; while such a frame may
//    still be arriving, they wait;
//  - while the bytes cannot decide yet, the scanner says NeedMore, unless the
//    line has been quiet for the quiet time: then a true prefix of a frame is
//    damaged, all its bytes at once, and a stray STX is noise.
// A damaged frame covers all its bytes, so none of them is judged again.

#include <cstdint>

#include "link/api/FrameEvent.h"

// Judges the bytes at data[pos] (pos < length). lineQuiet: no byte has
// arrived for the quiet time, so no more are coming for this frame.
FrameEvent ScanDownload(const uint8_t* data, uint32_t length, uint32_t pos, bool lineQuiet);
