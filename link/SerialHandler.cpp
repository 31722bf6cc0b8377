// Serial-number mode: each STB that announces itself gets the next record of
// the serial-number list, or, with the erase flag set, is told to erase its
// key data.

#include <cerrno>
#include <cstring>

#include "StbLink.h"

using namespace frame;

namespace {

// The erase data answer: 02 45, the erase pattern "KEY" (4B 45 59: the key
// data is what the STB erases), ETX, then seven zero bytes that keep the
// answer at the 13 bytes the STB reads.
constexpr uint8_t kEraseDataReply[kEraseDataReplyLength] = {
    kStx, kReplyEraseData, 0x4B, 0x45, 0x59, kEtx, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool IsSerialCommand(uint8_t command) {
    return command == kCmdStart || command == kCmdSerialData || command == kCmdEraseData;
}

} // namespace

uint32_t CStbLink::HandleSerialFrames(const uint8_t* data, uint32_t length) {
    m_passData = data;
    uint32_t pos = 0;
    while (pos < length) {
        if (m_stop.load()) {
            return length; // stopping: nothing more is answered
        }
        if (data[pos] != kStx) {
            pos = ShowText(data, pos, length);
            continue;
        }
        if (length - pos < kSerialFrameLength) {
            // The rest of the frame is still on its way: keep it for the next
            // pass, unless its command byte already shows it is no frame.
            if (length - pos == 2 && !IsSerialCommand(data[pos + 1])) {
                return length;
            }
            return pos;
        }
        const uint8_t command = data[pos + 1];
        const bool etx = data[pos + 2] == kEtx;
        if (command == kCmdStart && EraseKey() != 0) {
            OnEraseKey(pos); // the third byte is not examined
        } else if (!etx || !IsSerialCommand(command)) {
            return length; // malformed: the rest of the pass is dropped
        } else if (command == kCmdStart) {
            OnSerialStart(pos);
        } else if (command == kCmdSerialData) {
            OnSerialData(pos);
        } else {
            OnEraseData(pos);
        }
        pos += kSerialFrameLength;
    }
    return pos;
}

// Acknowledges, then takes the next record. While the list cannot be opened
// or has no further record, the user is asked for a list, and every attempt
// in which the list opens acknowledges again.
void CStbLink::OnSerialStart(uint32_t /*pos*/) {
    for (;;) {
        if (m_stop.load()) {
            return;
        }
        const std::string path = ListPath();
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
        if (!AskForFile(kLinkModeSerial, reason)) {
            return;
        }
    }
}

void CStbLink::OnEraseKey(uint32_t /*pos*/) {
    SendStartAck(kAckErase);
    Trace("\r\n<<KOVA_ERASE_KEY>>");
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
    if (m_pPort != nullptr) {
        m_pPort->Write(kEraseDataReply, sizeof kEraseDataReply);
    }
    Trace("\r\n<<KOVA_ERASE_DATA>>");
}
