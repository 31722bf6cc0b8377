#include "SerialNoSource.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "Crc16.h"
#include "FileCalls.h"
#include "SerialLedger.h"
#include "settings/SettingsDir.h"

namespace {

constexpr int kReadAttempts = 3; // a list still being saved is read again

// What a path that is no regular file is, in a word the user knows.
std::string NotAFileWord(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe), not a serial-number list";
    }
    if (S_ISDIR(mode)) {
        return "a directory, not a serial-number list";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device, not a serial-number list";
    }
    return "not a regular file, not a serial-number list";
}

bool SameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           ModifiedNs(a) == ModifiedNs(b);
}

// The whole of fd (at most limit bytes, one more to tell it is larger).
bool ReadWhole(int fd, size_t limit, std::string* text) {
    text->clear();
    char chunk[65536];
    for (long long at = 0; text->size() <= limit;) {
        const long long n = ReadAt(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        text->append(chunk, static_cast<size_t>(n));
        at += n;
    }
    return true;
}

void PutBigEndian(uint8_t* out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
}

// The first record the ledger does not hold (records.size() when there is
// none), and how many others are left after it.
size_t FirstNotIssued(const std::vector<SerialListRecord>& records, const CSerialLedger& ledger,
                      size_t* left) {
    size_t index = records.size();
    *left = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (ledger.Issued(records[i])) {
            continue;
        }
        if (index == records.size()) {
            index = i;
        } else if (!(records[i] == records[index])) {
            ++*left; // a record listed twice still goes out once
        }
    }
    return index;
}

std::string UsedUp(size_t total) {
    if (total == 0) {
        return "the list holds no record";
    }
    return total == 1 ? "its one record is issued"
                      : "all " + std::to_string(total) + " records issued";
}

} // namespace

CSerialNoSource::CSerialNoSource() : m_record{} {}

void CSerialNoSource::DropRecord() {
    m_hasRecord = false;
    std::memset(m_record, 0, sizeof m_record);
}

CSerialNoSource::Take CSerialNoSource::Refuse(Take why, const std::string& problem) {
    m_problem = problem;
    return why;
}

CSerialNoSource::Take CSerialNoSource::TakeRecord(const std::string& port) {
    DropRecord();
    m_firstFromLedger = false;
    m_problem.clear();
    if (m_path.empty()) {
        return Refuse(Take::NoList, "no serial-number list chosen");
    }
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat st {};
    if (stat(m_path.c_str(), &st) != 0) {
        return Refuse(Take::NoList, std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Refuse(Take::NotAList, NotAFileWord(st.st_mode));
    }
    const std::string canonical = CanonicalPath(m_path);
    if (canonical.empty()) {
        return Refuse(Take::NoList, std::strerror(errno));
    }
    CSerialLedger ledger(CSerialLedger::Locate(
        canonical, m_fallbackDir.empty() ? SettingsDirectory() : m_fallbackDir));
    m_ledgerPath = ledger.Path();
    if (!ledger.Lock()) {
        return Refuse(Take::LedgerFailed, ledger.Problem());
    }
    std::string text;
    if (const Take read = ReadList(&text); read != Take::Taken) {
        return read;
    }
    std::vector<SerialListRecord> records;
    std::string why;
    if (!ParseSerialList(text, &records, &why)) {
        return Refuse(Take::BadList, why);
    }
    size_t left = 0;
    const size_t index = FirstNotIssued(records, ledger, &left);
    if (index == records.size()) {
        return Refuse(Take::Exhausted, UsedUp(records.size()));
    }
    if (!ledger.Append(records[index], port)) {
        return Refuse(Take::LedgerFailed, ledger.Problem());
    }
    ledger.Unlock();
    Pack(records[index]);
    m_last = Position{records[index], index + 1, records.size(), left};
    m_firstFromLedger = m_announcedLedger != m_ledgerPath;
    m_announcedLedger = m_ledgerPath;
    return Take::Taken;
}

// The list as one version of the file: read again when it changed while it
// was read (an editor saving it in place).
CSerialNoSource::Take CSerialNoSource::ReadList(std::string* text) {
    // Non-blocking: a FIFO put in the list's place meanwhile must not hang the
    // worker; fstat below refuses it.
    const int fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Refuse(Take::NoList, std::strerror(errno));
    }
    Take result = Take::BadList;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        struct stat before {};
        struct stat after {};
        if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
            result = Refuse(Take::NotAList, NotAFileWord(before.st_mode));
            break;
        }
        if (!ReadWhole(fd, kMaxListBytes, text)) {
            result = Refuse(Take::NoList, std::strerror(errno));
            break;
        }
        if (text->size() > kMaxListBytes) {
            result = Refuse(Take::BadList, "larger than " + std::to_string(kMaxListBytes >> 20) +
                                               " MiB: not a serial-number list");
            break;
        }
        if (fstat(fd, &after) == 0 && SameVersion(before, after)) {
            result = Take::Taken;
            break;
        }
    }
    close(fd);
    if (result == Take::BadList && m_problem.empty()) {
        Refuse(result, "the list kept changing while it was read");
    }
    return result;
}

void CSerialNoSource::Pack(const SerialListRecord& record) {
    std::memset(m_record, 0, sizeof m_record);
    PutBigEndian(m_record, record.first);
    PutBigEndian(m_record + 4, record.second);
    const int crc = Crc16(m_record, 8);
    m_record[8] = static_cast<uint8_t>((crc >> 8) & 0xFF);
    m_record[9] = static_cast<uint8_t>(crc & 0xFF);
    m_hasRecord = true;
}
