// Serial-number mode: each STB that announces itself gets the next record of
// the serial-number list, or, with the erase flag set, is told to erase its
// key data.

#include <cerrno>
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

} // namespace

uint32_t CStbLink::HandleSerialFrames(const uint8_t* data, uint32_t length) {
    const uint32_t reached = FramePass(kLinkModeSerial, data, length);
    ShowDrainedText();
    return reached;
}

// Not answered in this mode, but shown: "<<DAMAGED FRAME>> 02 01 05: ...".
void CStbLink::SayDamaged(const uint8_t* bytes, uint32_t count, NotFrameReason reason) {
    Tell([&](ILinkEvents& l) { l.OnDamaged(kLinkModeSerial, bytes, count, reason); });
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

// Takes the next record (and writes it to the list's ledger) before anything
// goes to the STB: an STB is acknowledged only when its record is certain.
// While no record can be taken, the user is asked for a list; the STB hears
// nothing until one comes.
void CStbLink::OnSerialStart(uint32_t /*pos*/) {
    m_serialSource.DropRecord(); // the last record belongs to the last STB alone
    m_erasedSinceStart = false;
    m_serialSource.SetLedger(Ledger());
    SayLedgerOnce();
    for (;;) {
        if (m_stop.load()) {
            return;
        }
        const std::string path = ListPath();
        m_serialSource.SetPath(path);
        const CSerialNoSource::Take took =
            m_serialSource.TakeRecord(PortName(), Path(kLinkModeDownload));
        if (took == CSerialNoSource::Take::LedgerAway) {
            // Not the user's to fix here: the next start frame tries again.
            Trace("\r\n<<SERIAL LEDGER>> %s; this STB is not acknowledged, its next start "
                  "frame tries again",
                  m_serialSource.Problem().c_str());
            return;
        }
        if (took == CSerialNoSource::Take::Taken) {
            if (SendStartAck(kAckSerial)) {
                Trace("\r\n<<KOVA_SER_START>>");
                ReportSerialRecord();
            } else {
                // The record is in the ledger already: burnt, never handed
                // to this box or another.
                Trace("\r\n<<SERIAL>> %s burnt: this STB was not acknowledged",
                      FormatSerialRecord(m_serialSource.Last().record).c_str());
                m_serialSource.DropRecord();
            }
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
    Tell([&](ILinkEvents& l) {
        l.OnSerialRecord(FormatSerialRecord(at.record), at.ordinal, at.total);
    });
    if (m_onStatus) {
        m_onStatus(std::string("Serial number ") + where);
    }
}

// Where the issued records are kept, said before the first one is taken
// from a ledger.
void CStbLink::SayLedgerOnce() {
    const std::string where = m_serialSource.LedgerWhere();
    if (where == m_announcedLedger) {
        return;
    }
    m_announcedLedger = where;
    if (m_serialSource.LedgerIsAccountOwn()) {
        Trace("\r\n<<SERIAL LEDGER>> records issued are kept in %s, this account's own; for a "
              "station shared by several accounts name one ledger for all (--ledger, or "
              "Setting > Serial Ledger)",
              where.c_str());
    } else {
        Trace("\r\n<<SERIAL LEDGER>> records issued are kept in %s", where.c_str());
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
    case Take::LedgerAway:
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

void CStbLink::SetLedger(const std::string& location) {
    std::lock_guard lock(m_pathMutex);
    m_ledger = location;
}

std::string CStbLink::Ledger() const {
    std::lock_guard lock(m_pathMutex);
    return m_ledger;
}

std::string CStbLink::PortName() const {
    std::lock_guard lock(m_pathMutex);
    return m_portName;
}

// The box told to erase its key gets no serial number: the record held for
// the box before goes to nobody.
void CStbLink::OnEraseKey(uint32_t /*pos*/) {
    m_serialSource.DropRecord();
    m_erasedSinceStart = true;
    if (SendStartAck(kAckErase)) {
        Trace("\r\n<<KOVA_ERASE_KEY>>");
    }
}

// Only the record taken at this STB's start frame goes out: without one,
// any answer would be another box's serial number or none at all.
void CStbLink::OnSerialData(uint32_t /*pos*/) {
    if (!m_serialSource.HasRecord() && m_erasedSinceStart) {
        Trace("\r\n<<NO SERIAL NUMBER>> serial data request after an erase key acknowledgement: "
              "this STB was told to erase its key, not given a serial number; not answered");
        return;
    }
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
    if (WriteReply(reply, sizeof reply, AnswerKind::SerialData, "KOVA_SER_DATA")) {
        Trace("\r\n<<KOVA_SER_DATA>>");
    }
}

void CStbLink::OnEraseData(uint32_t /*pos*/) {
    if (WriteReply(kEraseDataReply, sizeof kEraseDataReply, AnswerKind::EraseData,
                   "KOVA_ERASE_DATA")) {
        Trace("\r\n<<KOVA_ERASE_DATA>>");
    }
}
