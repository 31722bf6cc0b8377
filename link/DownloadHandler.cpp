// Download mode: the STB's boot loader announces itself, asks for the time,
// then fetches the loader image piece by piece with data requests.

#include <ctime>

#include "StbLink.h"
#include "StbTime.h"

using namespace frame;

uint32_t CStbLink::HandleDownloadFrames(const uint8_t* data, uint32_t length) {
    m_passData = data;
    uint32_t i = 0;
    while (i < length) {
        if (m_stop.load()) {
            return length; // stopping: nothing more is answered
        }
        if (data[i] != kStx) {
            i = ShowText(data, i, length);
            continue;
        }
        if (i + 1 >= length) {
            return DownloadFailure(length, i);
        }
        switch (data[i + 1]) {
        case kCmdStart:
            if (i + kStartLength > length || data[i + 2] != kEtx) {
                return DownloadFailure(length, i);
            }
            OnStbStart(i);
            m_downloadState = 1;
            m_failCount = 0;
            i += kStartLength;
            break;
        case kCmdDataRequest:
            if (i + kDataRequestLength > length || data[i + 8] != kEtx) {
                return DownloadFailure(length, i);
            }
            OnDataRequest(i);
            m_failCount = 0;
            if (RequestCount >= SegmentCount) {
                m_downloadState = 0;
            }
            i += kDataRequestLength;
            break;
        case kCmdTimeRequest:
            if (i + kTimeRequestLength > length || data[i + 2] != kEtx) {
                return DownloadFailure(length, i);
            }
            OnTimeRequest(i);
            m_downloadState = 2;
            m_failCount = 0;
            i += kTimeRequestLength;
            break;
        default:
            return DownloadFailure(length, i);
        }
    }
    return i;
}

// A frame at pos that cannot be handled. While its bytes may still be
// arriving it is kept for a later pass; once the line has been quiet for the
// quiet time, it is damaged and the recovery answers by what was answered last.
uint32_t CStbLink::DownloadFailure(uint32_t length, uint32_t pos) {
    ++m_failCount;
    const Clock::time_point judgeAt = m_lastRxTime + m_quiet;
    if (Clock::now() < judgeAt) {
        m_retryAt = judgeAt;
        return pos;
    }
    FailureRecovery(length, pos);
    m_failCount = 0;
    return length;
}

void CStbLink::FailureRecovery(uint32_t length, uint32_t pos) {
    if (m_pPort != nullptr) {
        m_pPort->Purge();
    }
    Trace("\r\n<<Error Handle>>");
    switch (m_downloadState) {
    case 0:
        // Answered as a data request, but only with fields that really arrived.
        if (pos + 8 <= length) {
            OnDataRequest(pos);
        } else {
            Trace("\r\n<<NO ANSWER>> the frame ended before its length and offset");
        }
        break;
    case 1:
        OnTimeRequest(pos);
        break;
    case 2:
        for (uint32_t k = 0; k < SegmentCount && k < kSegmentTableSize; ++k) {
            if (SegmentTable[k].offset == m_nextOffset) {
                const SegmentEntry entry = SegmentTable[k];
                Trace("\r\n<<SELF DATA OFF>> off = %d;len=%d", static_cast<int32_t>(entry.offset),
                      static_cast<int32_t>(entry.length));
                SendImageBytes(entry.offset, entry.length);
                m_nextOffset = entry.offset + entry.length;
                break;
            }
        }
        break;
    default:
        break;
    }
}

void CStbLink::OnStbStart(uint32_t /*pos*/) {
    if (!LoadLoaderImage()) {
        return; // the program is stopping, or no image can come: no acknowledgement
    }
    SendStartAck(kAckDownload);
    m_nextOffset = 0;
    RequestCount = 0;
    Trace("\r\n<<STB_START>>");
}

void CStbLink::OnDataRequest(uint32_t pos) {
    const uint8_t* f = m_passData + pos;
    const uint32_t length = f[2] | static_cast<uint32_t>(f[3]) << 8;
    const uint32_t offset = f[4] | static_cast<uint32_t>(f[5]) << 8 |
                            static_cast<uint32_t>(f[6]) << 16 | static_cast<uint32_t>(f[7]) << 24;
    ++RequestCount;
    Trace("\r\n<<DATA_REQUEST>> off = %d;len=%d", static_cast<int32_t>(offset),
          static_cast<int32_t>(length));
    SendImageBytes(offset, length);
    m_nextOffset = offset + length;
}

// The bytes go out unframed: the STB knows the count because it asked for it.
// Bytes that lie outside the loaded image do not exist; rather than feed the
// boot loader made-up data, nothing is sent and the view says so.
void CStbLink::SendImageBytes(uint32_t offset, uint32_t length) {
    if (length == 0) {
        return;
    }
    if (m_pImage == nullptr || offset > m_imageSize || length > m_imageSize - offset) {
        Trace("\r\n<<OUT OF IMAGE>> off = %u;len=%u;image=%u bytes; nothing sent", offset, length,
              m_pImage == nullptr ? 0u : m_imageSize);
        return;
    }
    if (m_pPort != nullptr) {
        m_pPort->Write(m_pImage + offset, length);
    }
}

void CStbLink::OnTimeRequest(uint32_t /*pos*/) {
    uint8_t reply[kTimeReplyLength];
    BuildTimeReply(std::time(nullptr), reply);
    if (m_pPort != nullptr) {
        m_pPort->Write(reply, sizeof reply);
    }
    Trace("\r\n<<TIME_REQUEST>>");
}
