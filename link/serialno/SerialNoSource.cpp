/*
 * Takes one record per call from a list on disk and packs it for the wire. TakeRecord drops the
 * old record, checks the path, opens the ledger store, reads and parses the list, brings in older
 * ledgers, and only then asks the store for a record and packs it. A step that fails ends the call
 * through Refuse, which keeps the reason in m_problem. The store stays open between calls until
 * SetLedger names another location, and m_absorbed belongs to that store.
 */
#include "SerialNoSource.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

#include "Crc16.h"
#include "SerialLedger.h"
#include "link/image/Sha256.h"
#include "link/platform/FileCalls.h"
#include "link/platform/ReadWhole.h"
#include "link/platform/SameFile.h"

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

// Goes through uint32_t so that negative numbers shift as plain bits: 1000017 becomes 00 0F 42 51,
// and -1 becomes FF FF FF FF.
void PutBigEndian(uint8_t* out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
}

// Each record once, in list order: a record listed twice goes out once.
std::vector<SerialListRecord> Distinct(const std::vector<SerialListRecord>& records) {
    std::set<uint64_t> seen;
    std::vector<SerialListRecord> out;
    for (const SerialListRecord& record : records) {
        // The first number fills the upper half and the second the lower. Without the cast to
        // uint32_t a negative second number would spread its sign over the first: 1,-1 must give
        // 0x00000001FFFFFFFF.
        const uint64_t key = uint64_t{static_cast<uint32_t>(record.first)} << 32 |
                             static_cast<uint32_t>(record.second);
        if (seen.insert(key).second) {
            out.push_back(record);
        }
    }
    return out;
}

// FNV-1a: how older versions named a list's ledger in the settings directory.
std::string PathHash(const std::string& text) {
    // The product wraps modulo 2^64. AbsorbOldLedgers finds existing files by this result, so any
    // change to it, or to the 16 lower-case digits below, would leave those ledgers unfound.
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001B3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string Sha12(const std::string& text) {
    return CSha256::HexOf(reinterpret_cast<const uint8_t*>(text.data()), text.size()).substr(0, 12);
}

// total counts different records, not lines. A list of blank lines parses without error and has a
// total of 0, hence the first case.
std::string UsedUp(size_t total) {
    if (total == 0) {
        return "the list holds no record";
    }
    return total == 1 ? "its one record is issued"
                      : "all " + std::to_string(total) + " records issued";
}

} // namespace

CSerialNoSource::CSerialNoSource() : m_record{} {}

// The bytes are wiped as well as the flag, so GetRecord() then points at zeros. m_last keeps the
// position of the record taken before.
void CSerialNoSource::DropRecord() {
    m_hasRecord = false;
    std::memset(m_record, 0, sizeof m_record);
}

CSerialNoSource::Take CSerialNoSource::Refuse(Take why, const std::string& problem) {
    m_problem = problem;
    return why;
}

void CSerialNoSource::SetLedger(const std::string& location) {
    // The same location keeps an open store. A new one also empties m_absorbed, because the new
    // ledger has not been given the older ledgers' records yet.
    if (location != m_ledger || !m_store) {
        m_ledger = location;
        m_store.reset();
        m_absorbed.clear();
    }
}

// Makes the store on first use and returns null with m_storeProblem set when that fails. A failure
// is not kept: the next call tries again and asks m_defaultLedger anew.
ILedgerStore* CSerialNoSource::Store() {
    if (!m_store) {
        std::string where = m_ledger;
        m_accountOwn = false;
        m_storeProblem.clear();
        if (where.empty()) {
            if (!m_defaultLedger) {
                m_storeProblem = "no serial-number ledger named";
                return nullptr;
            }
            const DefaultLedger place = m_defaultLedger();
            where = place.path;
            m_accountOwn = !place.stationWide;
        }
        m_store = MakeLedgerStore(where, &m_storeProblem);
    }
    return m_store.get();
}

std::string CSerialNoSource::LedgerWhere() {
    const ILedgerStore* store = Store();
    return store != nullptr ? store->Where() : m_ledger;
}

// Store() comes first because it is what sets m_accountOwn; a ledger named through SetLedger
// leaves it false.
bool CSerialNoSource::LedgerIsAccountOwn() {
    (void)Store();
    return m_accountOwn;
}

// The records an older ledger of this list holds go into the station's
// ledger before the list's first record is taken from it.
CSerialNoSource::Take CSerialNoSource::AbsorbOldLedgers(const std::string& canonicalList) {
    if (m_absorbed.count(canonicalList) != 0) {
        return Take::Taken;
    }
    std::vector<std::string> old = {canonicalList + ".issued"};
    if (!m_fallbackDir.empty()) {
        old.push_back(m_fallbackDir + "/" + FileName(canonicalList) + "." +
                      PathHash(canonicalList) + ".issued");
    }
    for (const std::string& path : old) {
        struct stat st {};
        if (StatNoFollow(path, &st) != 0) {
            continue;
        }
        std::vector<SerialListRecord> records;
        std::string why;
        if (!CSerialLedger::ReadRecords(path, &records, &why)) {
            return Refuse(Take::LedgerFailed, why);
        }
        // Uses m_store directly, so Store() must have succeeded before this method is called, as
        // TakeRecord makes sure.
        const LedgerResult absorbed = m_store->Absorb(records, path);
        if (absorbed != LedgerResult::Taken) {
            return Refuse(absorbed == LedgerResult::Unreachable ? Take::LedgerAway
                                                                : Take::LedgerFailed,
                          m_store->Problem());
        }
    }
    // Reached only when each older ledger found has gone in. After a failure the list stays
    // unmarked, and the next TakeRecord goes through them again.
    m_absorbed.insert(canonicalList);
    return Take::Taken;
}

CSerialNoSource::Take CSerialNoSource::TakeRecord(const std::string& port,
                                                  const std::string& image) {
    DropRecord();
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
    // With links resolved, different paths to one list share a single entry in m_absorbed and look
    // for the same older ledgers.
    const std::string canonical = CanonicalPath(m_path);
    if (canonical.empty()) {
        return Refuse(Take::NoList, std::strerror(errno));
    }
    if (Store() == nullptr) {
        return Refuse(Take::LedgerFailed, m_storeProblem);
    }
    if (SameFileAs(canonical, {{"the ledger", m_store->Where()}}) != nullptr) {
        return Refuse(Take::NotAList, "the serial-number ledger, not a list");
    }
    std::string text;
    // Reading and parsing come before anything is written to the ledger, so a refused list leaves
    // the ledger as it was.
    if (const Take read = ReadList(&text); read != Take::Taken) {
        return read;
    }
    std::vector<SerialListRecord> parsed;
    std::string why;
    if (!ParseSerialList(text, &parsed, &why)) {
        return Refuse(Take::BadList, why);
    }
    if (const Take absorbed = AbsorbOldLedgers(canonical); absorbed != Take::Taken) {
        return absorbed;
    }
    // The index the store gives back counts in this vector, not in parsed, which may hold repeats.
    const std::vector<SerialListRecord> records = Distinct(parsed);
    const LedgerEntry entry{port, FileName(canonical), Sha12(text), FileName(image)};
    size_t index = 0;
    size_t left = 0;
    // The record is in the ledger before Pack makes it available. If the program stops in between,
    // a number is lost rather than given out twice.
    switch (m_store->Take(records, entry, &index, &left)) {
    case LedgerResult::Taken:
        break;
    case LedgerResult::Exhausted:
        return Refuse(Take::Exhausted, UsedUp(records.size()));
    case LedgerResult::Unreachable:
        return Refuse(Take::LedgerAway, m_store->Problem());
    case LedgerResult::Failed:
        return Refuse(Take::LedgerFailed, m_store->Problem());
    }
    Pack(records[index]);
    // When the first two of five different records are already issued, index is 2 and the position
    // reads 3 of 5.
    m_last = Position{records[index], index + 1, records.size(), left};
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
    // BadList with an empty m_problem means that no attempt saw a stable file; the test after the
    // loop relies on it, and on TakeRecord having cleared m_problem.
    Take result = Take::BadList;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        struct stat before {};
        struct stat after {};
        if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
            result = Refuse(Take::NotAList, NotAFileWord(before.st_mode));
            break;
        }
        if (!ReadWhole(fd, text, kMaxListBytes)) {
            result = Refuse(Take::NoList, std::strerror(errno));
            break;
        }
        if (text->size() > kMaxListBytes) {
            result = Refuse(Take::BadList, "larger than " + std::to_string(kMaxListBytes >> 20) +
                                               " MiB: not a serial-number list");
            break;
        }
        // A change between the two fstat calls means the text may mix two versions, so the loop
        // reads it again.
        if (fstat(fd, &after) == 0 && SameVersion(before, after)) {
            result = Take::Taken;
            break;
        }
    }
    // The loop is left by break, never by return, so that the descriptor is closed here on each
    // path. Messages from errno were made before this call could change it.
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
    // The CRC covers the eight bytes of both numbers, so they must be in place first. It follows
    // high byte first, and bytes 10 to 31 stay zero.
    const int crc = Crc16(m_record, 8);
    m_record[8] = static_cast<uint8_t>((crc >> 8) & 0xFF);
    m_record[9] = static_cast<uint8_t>(crc & 0xFF);
    m_hasRecord = true;
}
