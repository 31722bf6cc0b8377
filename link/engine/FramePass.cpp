// One pass over the bytes received, the same in both modes: console text is
// shown, each whole frame is answered by the mode's rules, a damaged one is
// said, and an unfinished frame waits for more bytes or for the line to go
// quiet.

#include <algorithm>

#include "DownloadScanner.h"
#include "SerialScanner.h"
#include "StbLink.h"

using namespace frame;

uint32_t CStbLink::FramePass(LinkMode mode, const uint8_t* data, uint32_t length) {
    const bool serial = mode == kLinkModeSerial;
    m_passData = data;
    const bool quiet = LineQuiet();
    uint32_t pos = 0;
    while (pos < length) {
        if (m_stop.load()) {
            return length; // stopping: nothing more is answered
        }
        const FrameEvent event = serial ? ScanSerial(data, length, pos, quiet, EraseKey() != 0)
                                        : ScanDownload(data, length, pos, quiet);
        switch (event.kind) {
        case FrameEventKind::Text:
            ShowText(data + pos, event.length);
            break;
        case FrameEventKind::Frame:
            Tell([&](ILinkEvents& l) { l.OnFrame(mode, event, data + pos); });
            m_passLength = length;
            m_frameEnd = pos + event.length;
            if (serial) {
                AnswerSerialFrame(event);
            } else {
                AnswerDownloadFrame(event);
            }
            m_failCount = 0;
            if (TakePassCut()) {
                return length; // the rest went to the backlog while a prompt waited
            }
            break;
        case FrameEventKind::NeedMore:
            return HoldUnfinished(pos);
        case FrameEventKind::NotFrame:
            // A stray STX is skipped; the bytes behind it are scanned next.
            if (event.Damaged()) {
                OnDamagedFrame(mode, data, length, pos, event);
                m_failCount = 0;
            }
            break;
        }
        pos += event.length;
    }
    return pos;
}

// Download mode recovers from a damaged frame (the STB is in the middle of a
// boot); serial-number mode does not answer it, only shows it.
void CStbLink::OnDamagedFrame(LinkMode mode, const uint8_t* data, uint32_t length, uint32_t pos,
                              const FrameEvent& event) {
    if (mode == kLinkModeSerial) {
        SayDamaged(data + pos, std::min(length - pos, kSerialFrameLength), event.reason);
        return;
    }
    Tell([&](ILinkEvents& l) {
        l.OnDamaged(kLinkModeDownload, data + pos, event.length, event.reason);
    });
    FailureRecovery(length, pos);
}
