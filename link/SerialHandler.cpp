// Serial-number mode: each STB that announces itself gets the next record of
// the serial-number list, or, with the erase flag set, is told to erase its
// key data.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SerialScanner.h"
#include "StbLink.h"

using namespace frame;

namespace {

// The erase data answer: 02 45, the erase pattern "KEY" (4B 45 59: the key
// data is what the STB erases), ETX, then seven zero bytes that keep the
// answer at the 13 bytes the STB reads.
constexpr uint8_t kEraseDataReply[kEraseDataReplyLength] = {
    kStx, kReplyEraseData, 0x4B, 0x45, 0x59, kEtx, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

} // namespace

uint32_t CStbLink::HandleSerialFrames(const uint8_t* data, uint32_t length) {
    m_passData = data;
    const bool quiet = LineQuiet();
    uint32_t pos = 0;
    while (pos < length) {
        if (m_stop.load()) {
            return length; // stopping: nothing more is answered
        }
        const FrameEvent event = ScanSerial(data, length, pos, quiet, EraseKey() != 0);
        switch (event.kind) {
        case FrameEventKind::Text:
            ShowText(data + pos, event.length);
            break;
        case FrameEventKind::Frame:
            AnswerSerialFrame(event);
            m_failCount = 0;
            break;
        case FrameEventKind::NeedMore:
            return HoldUnfinished(pos);
        case FrameEventKind::NotFrame:
            // Not answered in this mode; a damaged frame is said, a stray STX skipped.
            if (event.Damaged()) {
                SayDamaged(data + pos, std::min(length - pos, kSerialFrameLength), event.reason);
                m_failCount = 0;
            }
            break;
        }
        pos += event.length;
    }
    return pos;
}

// Not answered in this mode, but shown: "<<DAMAGED FRAME>> 02 01 05: ...".
void CStbLink::SayDamaged(const uint8_t* bytes, uint32_t count, NotFrameReason reason) {
    std::string hex;
    for (uint32_t k = 0; k < count && k < kSerialFrameLength; ++k) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", bytes[k]);
        hex += (k == 0 ? "" : " ") + std::string(two);
    }
    Trace("\r\n<<DAMAGED FRAME>> %s: %s; not answered", hex.c_str(), NotFrameText(reason));
}

void CStbLink::AnswerSerialFrame(const FrameEvent& event) {
    switch (event.command) {
    case kCmdStart:
        if (EraseKey() != 0) {
            OnEraseKey(event.pos);
        } else {
            OnSerialStart(event.pos);
        }
        break;
    case kCmdSerialData:
        OnSerialData(event.pos);
        break;
    case kCmdEraseData:
        OnEraseData(event.pos);
        break;
    default:
        break;
    }
}

// Acknowledges, then takes the next record. While the list cannot be opened
// or has no further record, the user is asked for a list, and every attempt
// in which the list opens acknowledges again.
void CStbLink::OnSerialStart(uint32_t /*pos*/) {
    for (;;) {
        if (m_stop.load()) {
            return;
        }
        const std::string path = ImagePath();
        m_serialSource.SetPath(path.c_str());
        std::string reason;
        if (m_serialSource.Open() != 0) {
            SendStartAck(kAckSerial);
            Trace("\r\n<<KOVA_SER_START>>");
            if (m_serialSource.ReadRecord() != 0) {
                return;
            }
            if (m_serialSource.Problem().empty()) {
                reason = path + ": the list has no further record";
            } else {
                reason = path + ": " + m_serialSource.Problem();
                Trace("\r\n<<SERIAL LIST ERROR>> %s", reason.c_str());
            }
        } else {
            reason = path.empty() ? std::string("no serial-number list chosen")
                                  : path + ": " + std::strerror(errno);
        }
        if (!AskForFile(reason)) {
            return;
        }
    }
}

void CStbLink::OnEraseKey(uint32_t /*pos*/) {
    if (SendStartAck(kAckErase)) {
        Trace("\r\n<<KOVA_ERASE_KEY>>");
    }
}

void CStbLink::OnSerialData(uint32_t /*pos*/) {
    uint8_t reply[kSerialDataReplyLength];
    reply[0] = kStx;
    reply[1] = kReplySerialData;
    std::memcpy(reply + 2, m_serialSource.GetRecord(), CSerialNoSource::kPackedLength);
    reply[12] = kEtx;
    if (m_pPort != nullptr) {
        m_pPort->Write(reply, sizeof reply);
    }
    Trace("\r\n<<KOVA_SER_DATA>>");
}

void CStbLink::OnEraseData(uint32_t /*pos*/) {
    if (WriteReply(kEraseDataReply, sizeof kEraseDataReply, "KOVA_ERASE_DATA")) {
        Trace("\r\n<<KOVA_ERASE_DATA>>");
    }
}
