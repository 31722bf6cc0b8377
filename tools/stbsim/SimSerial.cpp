/*
 * Plays one STB that asks the PC for a serial record or for erase data, and judges the answer.
 * RunStb does the start handshake, sends the data request and lets ReadReply collect 13 bytes; in
 * serial mode CheckSerialReply then tests the checksum and, if a list is set, compares the record
 * with the entry for this STB. A failed step on the line ends the run with false, while a wrong
 * serial record is only reported as a mismatch and the script goes on. ReadSerialList supplies
 * such records from a text file.
 */
#include "SimSerial.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "SimChecksums.h"

namespace {

bool ParseInt32(const std::string& text, int32_t* value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Blanks and a carriage return after the number are skipped, so lists with CRLF line ends and
    // "1, 2 " can be read.
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r')) {
        ++end;
    }
    if (text.empty() || errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

// The bytes are widened to unsigned before shifting, so a high first byte does not shift into a
// sign bit. 00 0F 42 41 gives 1000001, and FF FF FF FF gives -1.
int32_t BigEndian32(const uint8_t* bytes) {
    const uint32_t value = static_cast<uint32_t>(bytes[0]) << 24 |
                           static_cast<uint32_t>(bytes[1]) << 16 |
                           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return static_cast<int32_t>(value);
}

std::string Hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

} // namespace

bool ReadSerialList(const std::string& path, std::vector<SerialRecord>* records,
                    std::string* error) {
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read " + path;
        return false;
    }
    records->clear();
    std::string line;
    // Blank lines are skipped but still counted, so the number in an error matches the file.
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const size_t comma = line.find(',');
        SerialRecord record;
        // The line is split at its first comma; in "1,2,3" the second part is "2,3", which
        // ParseInt32 refuses. Records read before a bad line stay in *records.
        if (comma == std::string::npos || !ParseInt32(line.substr(0, comma), &record.first) ||
            !ParseInt32(line.substr(comma + 1), &record.second)) {
            *error = path + ":" + std::to_string(number) + ": not a record: " + line;
            return false;
        }
        records->push_back(record);
    }
    return true;
}

bool SerialScript::RunStb() {
    const bool erase = m_session.options.mode == SimMode::Erase;
    const uint8_t wanted = erase ? frame::kAckErase : frame::kAckSerial;
    uint8_t ack = 0;
    if (!StartHandshake(m_session, false, wanted, &ack)) {
        return false;
    }
    if (ack != wanted) {
        const Bytes got = StartAckFrame(ack);
        const Bytes want = StartAckFrame(wanted);
        m_session.report.Error("start answered with " + HexBytes(got.data(), got.size()) +
                               ", expected " + HexBytes(want.data(), want.size()));
        return false;
    }
    m_session.report.Line(erase ? "erase key ack" : "serial start ack");
    const Bytes request = erase ? EraseDataRequestFrame() : SerialDataRequestFrame();
    uint8_t reply[13];
    if (!LineOk(m_session, m_session.sender.Frame(request), "sending the data request") ||
        !ReadReply(ack, request, reply)) {
        return false;
    }
    // Counted only once a full reply is in; CheckSerialReply uses the count to pick the list
    // entry, so it must be raised first.
    ++m_stb;
    if (!erase) {
        CheckSerialReply(reply);
        return true;
    }
    // This reply has its ETX at offset 5, the serial one at offset 12, though 13 bytes are read
    // for both.
    if (reply[0] != frame::kStx || reply[1] != frame::kReplyEraseData || reply[5] != frame::kEtx) {
        m_session.report.Error("bad erase data reply " + HexBytes(reply, 13));
        return false;
    }
    m_session.report.Line("erase data " + HexBytes(reply, 13));
    return true;
}

// The PC may acknowledge the start again (after asking its user for a new
// list, it purges the line, so the request sent before is gone): each further
// acknowledgement is skipped and the request sent again. Until the first
// reply byte the wait is --timeout, since a file dialog may stand in between.
bool SerialScript::ReadReply(uint8_t ack, const Bytes& request, uint8_t reply[13]) {
    const Bytes again = StartAckFrame(ack);
    for (int attempt = 0;; ++attempt) {
        // Four bytes are read first because a repeated acknowledgement is shorter than a reply;
        // waiting for all 13 would stall on one. The comparison below needs StartAckFrame to give
        // no more than four bytes.
        if (!LineOk(m_session, m_session.line.ReadExact(reply, 4, m_session.options.timeoutMs),
                    "waiting for the data reply")) {
            return false;
        }
        // At most 100 repeats are answered with a new request; after that the four bytes are taken
        // as the start of a reply whatever they are.
        if (!std::equal(again.begin(), again.end(), reply) || attempt >= 100) {
            break;
        }
        m_session.report.Line("note: start acknowledged again; asking again");
        if (!LineOk(m_session, m_session.sender.Frame(request), "sending the data request")) {
            return false;
        }
    }
    return LineOk(m_session,
                  m_session.line.ReadExact(reply + 4, 9, m_session.options.replyTimeoutMs),
                  "reading the data reply");
}

void SerialScript::CheckSerialReply(const uint8_t reply[13]) {
    if (reply[0] != frame::kStx || reply[1] != frame::kReplySerialData ||
        reply[12] != frame::kEtx) {
        m_session.report.Mismatch("serial reply malformed " + HexBytes(reply, 13),
                                  "bad serial data reply");
        return;
    }
    const int32_t first = BigEndian32(reply + 2);
    const int32_t second = BigEndian32(reply + 6);
    // The checksum is sent high byte first, so 12 34 is 0x1234; it covers the eight bytes of the
    // two numbers.
    const unsigned sent = static_cast<unsigned>(reply[10] << 8 | reply[11]);
    const unsigned computed = SimCrc16Arc(reply + 2, 8);
    const std::string record = std::to_string(first) + "," + std::to_string(second);
    if (sent == computed) {
        m_session.report.Line("serial " + record + " crc ok");
    } else {
        m_session.report.Mismatch("serial " + record + " crc bad (sent " + Hex16(sent) +
                                      ", computed " + Hex16(computed) + ")",
                                  "crc bad");
    }
    // Without a list only the checksum is judged. With one, the record is compared even after a
    // bad checksum, and the report then keeps "crc bad" as the earlier reason.
    if (!m_expected) {
        return;
    }
    // m_stb is already 1 for the first STB, which takes entry 0. A list shorter than the number of
    // STBs gives a mismatch, not a read past its end.
    const size_t index = m_stb - 1;
    if (index >= m_expected->size()) {
        m_session.report.Mismatch(
            "serial mismatch: the list has no record " + std::to_string(m_stb), "serial mismatch");
    } else if ((*m_expected)[index] != SerialRecord(first, second)) {
        const SerialRecord& want = (*m_expected)[index];
        m_session.report.Mismatch("serial mismatch expected " + std::to_string(want.first) + "," +
                                      std::to_string(want.second),
                                  "serial mismatch");
    }
}
