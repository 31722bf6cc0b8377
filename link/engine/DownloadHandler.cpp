// Download mode: the STB's boot loader announces itself, asks for the time,
// then fetches the loader image piece by piece with data requests.

#include <cstdio>
#include <cstring>
#include <ctime>

#include "StbLink.h"
#include "StbTime.h"

using namespace frame;

uint32_t CStbLink::HandleDownloadFrames(const uint8_t* data, uint32_t length) {
    const uint32_t reached = FramePass(kLinkModeDownload, data, length);
    ShowDrainedText();
    return reached;
}

void CStbLink::AnswerDownloadFrame(const FrameEvent& event) {
    switch (event.command) {
    case kCmdStart:
        // A start frame left unacknowledged begins no boot: a damaged frame
        // after it gets no time reply.
        m_downloadState = OnStbStart(event.pos) ? kAnsweredStart : kAnsweredNothing;
        break;
    case kCmdDataRequest:
        OnDataRequest(event.pos);
        if (RequestCount >= SegmentCount) {
            m_downloadState = kAnsweredNothing;
        }
        break;
    case kCmdTimeRequest:
        OnTimeRequest(event.pos);
        m_downloadState = kAnsweredTime;
        break;
    default:
        break;
    }
}

// The frame at pos is damaged: whatever the STB sent meanwhile is of no use
// to the exchange, so the line is purged, and the STB gets what it most
// likely asked for, by what was answered last.
void CStbLink::FailureRecovery(uint32_t length, uint32_t pos) {
    Tell([](ILinkEvents& l) { l.OnRecovery(); });
    PurgeLine();
    Trace("\r\n<<Error Handle>>");
    switch (m_downloadState) {
    case kAnsweredNothing:
        // Answered as a data request, but only with fields that really arrived.
        if (pos + 8 <= length) {
            OnDataRequest(pos);
        } else {
            Trace("\r\n<<NO ANSWER>> the frame ended before its length and offset");
        }
        break;
    case kAnsweredStart:
        OnTimeRequest(pos);
        break;
    case kAnsweredTime:
        SendNextSegment();
        break;
    }
}

void CStbLink::SendNextSegment() {
    for (uint32_t k = 0; k < SegmentCount && k < kSegmentTableSize; ++k) {
        if (SegmentTable[k].offset != m_nextOffset) {
            continue;
        }
        const SegmentEntry entry = SegmentTable[k];
        char what[64];
        std::snprintf(what, sizeof what, "SELF DATA OFF off = %d;len=%d",
                      static_cast<int32_t>(entry.offset), static_cast<int32_t>(entry.length));
        if (SendImageBytes(entry.offset, entry.length, AnswerKind::ImageBytesUnasked, what)) {
            Trace("\r\n<<SELF DATA OFF>>%s", what + std::strlen("SELF DATA OFF"));
        }
        m_nextOffset = entry.offset + entry.length;
        return;
    }
}

bool CStbLink::OnStbStart(uint32_t /*pos*/) {
    if (!LoadLoaderImage()) {
        return false; // the program is stopping, or no image can come: no acknowledgement
    }
    const bool sent = SendStartAck(kAckDownload);
    m_nextOffset = 0;
    RequestCount = 0;
    if (sent) {
        Trace("\r\n<<STB_START>>");
    }
    AnnounceImage(sent);
    return sent;
}

// The request is traced once its bytes are out (or said to have failed), so
// the trace line never claims an answer the STB did not get.
void CStbLink::OnDataRequest(uint32_t pos) {
    const uint8_t* f = m_passData + pos;
    const uint32_t length = f[2] | static_cast<uint32_t>(f[3]) << 8;
    const uint32_t offset = f[4] | static_cast<uint32_t>(f[5]) << 8 |
                            static_cast<uint32_t>(f[6]) << 16 | static_cast<uint32_t>(f[7]) << 24;
    ++RequestCount;
    char what[64];
    std::snprintf(what, sizeof what, "DATA_REQUEST off = %d;len=%d", static_cast<int32_t>(offset),
                  static_cast<int32_t>(length));
    if (SendImageBytes(offset, length, AnswerKind::ImageBytes, what)) {
        Trace("\r\n<<DATA_REQUEST>>%s", what + std::strlen("DATA_REQUEST"));
    }
    m_nextOffset = offset + length;
}

// The bytes go out unframed: the STB knows the count because it asked for it.
// Bytes that lie outside the loaded image do not exist; rather than feed the
// boot loader made-up data, nothing is sent and the view says so.
bool CStbLink::SendImageBytes(uint32_t offset, uint32_t length, AnswerKind kind,
                              const char* label) {
    if (length == 0) {
        return true;
    }
    const uint32_t size = m_image.Size();
    if (m_image.Data() == nullptr || offset > size || length > size - offset) {
        Trace("\r\n<<OUT OF IMAGE>> %s;image=%u bytes; nothing sent", label, size);
        return false;
    }
    return WriteReply(m_image.Data() + offset, length, kind, label);
}

void CStbLink::OnTimeRequest(uint32_t /*pos*/) {
    uint8_t reply[kTimeReplyLength];
    BuildTimeReply(std::time(nullptr), reply);
    if (WriteReply(reply, sizeof reply, AnswerKind::TimeReply, "TIME_REQUEST")) {
        Trace("\r\n<<TIME_REQUEST>>");
    }
}
