// Serial-number mode: each STB that announces itself gets the next record of
// the serial-number list, or, with the erase flag set, is told to erase its
// key data.

#include <cstdio>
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

// Takes the next record (and writes it to the list's ledger) before anything
// goes to the STB: an STB is acknowledged only when its record is certain.
// While no record can be taken, the user is asked for a list; the STB hears
// nothing until one comes.
void CStbLink::OnSerialStart(uint32_t /*pos*/) {
    m_serialSource.DropRecord(); // the last record belongs to the last STB alone
    for (;;) {
        if (m_stop.load()) {
            return;
        }
        const std::string path = ListPath();
        m_serialSource.SetPath(path);
        const CSerialNoSource::Take took = m_serialSource.TakeRecord(PortName());
        if (took == CSerialNoSource::Take::Taken) {
            SendStartAck(kAckSerial);
            Trace("\r\n<<KOVA_SER_START>>");
            ReportSerialRecord();
            return;
        }
        if (!AskForFile(kLinkModeSerial, RefuseSerialStart(took, path))) {
            return;
        }
    }
}

void CStbLink::ReportSerialRecord() {
    const CSerialNoSource::Position& at = m_serialSource.Last();
    char where[96];
    std::snprintf(where, sizeof where, "%s (%zu of %zu; %zu left)",
                  FormatSerialRecord(at.record).c_str(), at.ordinal, at.total, at.left);
    Trace("\r\n<<SERIAL>> %s", where);
    if (m_serialSource.FirstFromLedger()) {
        Trace("\r\n<<SERIAL LEDGER>> records issued are kept in %s",
              m_serialSource.LedgerPath().c_str());
    }
    if (m_onStatus) {
        m_onStatus(std::string("Serial number ") + where);
    }
}

std::string CStbLink::RefuseSerialStart(CSerialNoSource::Take why, const std::string& path) {
    using Take = CSerialNoSource::Take;
    const std::string& problem = m_serialSource.Problem();
    switch (why) {
    case Take::Exhausted:
        Trace("\r\n<<NO SERIAL NUMBER>> %s: %s", path.c_str(), problem.c_str());
        break;
    case Take::BadList:
        Trace("\r\n<<SERIAL LIST ERROR>> %s %s", path.c_str(), problem.c_str());
        break;
    case Take::NotAList:
    case Take::LedgerFailed:
        Trace("\r\n<<SERIAL LIST ERROR>> %s: %s", path.c_str(), problem.c_str());
        break;
    case Take::NoList:
    case Take::Taken:
        break; // the prompt says it
    }
    return path.empty() ? problem : path + ": " + problem;
}

void CStbLink::SetPortName(const std::string& name) {
    std::lock_guard lock(m_pathMutex);
    m_portName = name;
}

std::string CStbLink::PortName() const {
    std::lock_guard lock(m_pathMutex);
    return m_portName;
}

void CStbLink::OnEraseKey(uint32_t /*pos*/) {
    SendStartAck(kAckErase);
    Trace("\r\n<<KOVA_ERASE_KEY>>");
}

// Only the record taken at this STB's start frame goes out: without one,
// any answer would be another box's serial number or none at all.
void CStbLink::OnSerialData(uint32_t /*pos*/) {
    if (!m_serialSource.HasRecord()) {
        Trace("\r\n<<NO SERIAL NUMBER>> serial data request before a record was taken for "
              "this STB: not answered");
        return;
    }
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
