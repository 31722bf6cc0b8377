#pragma once
// What every scan of a pass must hold, whatever the bytes: the scanner is
// called over the same bytes the handler gets, position by position, the
// way the handler walks them.
// - every event begins where it was asked for and stays inside the pass;
// - each event moves on by at least one byte, so a pass always ends;
// - a text run holds no STX and stops only at an STX or the end;
// - a frame is a command of the mode with its ETX where the command puts it;
// - held bytes are held only while the line is not quiet, and are shorter
//   than two of the mode's longest frames (a cut frame with a whole one
//   still arriving inside it);
// - noise skips its STX alone, or a cut frame's bytes up to the STX of the
//   whole frame inside them; a damaged frame covers its STX at least.

#include <cstdint>

#include "FuzzCheck.h"
#include "link/api/LinkTypes.h"
#include "link/engine/DownloadScanner.h"
#include "link/engine/SerialScanner.h"

template <class Scan>
void CheckScans(const uint8_t* data, uint32_t length, bool quiet, uint32_t longest, Scan scan) {
    uint32_t pos = 0;
    while (pos < length) {
        const FrameEvent event = scan(data, length, pos, quiet);
        FUZZ_CHECK(event.pos == pos);
        FUZZ_CHECK(event.length <= length - pos);
        switch (event.kind) {
        case FrameEventKind::Text:
            FUZZ_CHECK(event.length > 0);
            for (uint32_t k = pos; k < pos + event.length; ++k) {
                FUZZ_CHECK(data[k] != frame::kStx);
            }
            FUZZ_CHECK(pos + event.length == length || data[pos + event.length] == frame::kStx);
            break;
        case FrameEventKind::Frame:
            FUZZ_CHECK(event.length >= frame::kSerialFrameLength && event.length <= longest);
            FUZZ_CHECK(data[pos] == frame::kStx && data[pos + 1] == event.command);
            break;
        case FrameEventKind::NeedMore:
            FUZZ_CHECK(!quiet);
            FUZZ_CHECK(data[pos] == frame::kStx && length - pos < 2 * longest);
            return;
        case FrameEventKind::NotFrame:
            FUZZ_CHECK(data[pos] == frame::kStx && event.length >= 1);
            FUZZ_CHECK(event.reason != NotFrameReason::Noise || event.length == 1 ||
                       (pos + event.length < length && data[pos + event.length] == frame::kStx));
            break;
        }
        pos += event.length;
    }
}

inline void CheckDownloadScans(const uint8_t* data, uint32_t length, bool quiet) {
    CheckScans(data, length, quiet, frame::kDataRequestLength,
               [](const uint8_t* d, uint32_t n, uint32_t p, bool q) {
                   const FrameEvent e = ScanDownload(d, n, p, q);
                   if (e.kind == FrameEventKind::Frame) {
                       FUZZ_CHECK(d[p + e.length - 1] == frame::kEtx);
                   }
                   return e;
               });
}

inline void CheckSerialScans(const uint8_t* data, uint32_t length, bool quiet, bool eraseKey) {
    CheckScans(data, length, quiet, frame::kSerialFrameLength,
               [eraseKey](const uint8_t* d, uint32_t n, uint32_t p, bool q) {
                   const FrameEvent e = ScanSerial(d, n, p, q, eraseKey);
                   if (e.kind == FrameEventKind::Frame && !(eraseKey && e.command == 1)) {
                       FUZZ_CHECK(d[p + e.length - 1] == frame::kEtx);
                   }
                   return e;
               });
}
