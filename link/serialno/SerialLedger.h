#pragma once
// The station's serial-number ledger: every record ever handed out, one line
// each, so that no record goes into two boxes, whatever happens between (a
// restart, a crash, a power cut, the list copied, moved or linked, another
// account or another process drawing from the same ledger).
//
// A ledger line is the record, the local time, the host, the port, the
// list's file name and the first 12 hex digits of the list's SHA-256,
// separated by tabs:
//   "1000017,7\t2026-12-15T13:30:40+0100\tline-3\tCOM1\tbatch-12.ser\t9f86d081884c"
// Only the record counts when the ledger is read; lines of older ledgers
// (record, time, port) read the same. The ledger is locked (flock;
// LockFileEx on Windows) only while one record is taken: Lock re-reads it,
// the caller picks a record that is not in it, Append writes and flushes it
// to the disk, and the destructor (or Unlock) lets the next taker in. A
// record is written before anyone is told about it, so a crash can only burn
// a record, never hand one out twice.
//
// A last line a power cut tore (no line end, or a tail of NUL bytes) is set
// aside in "<ledger>.torn" and cut off before anything else is written; its
// record counts as issued when it can be read whole (it is written again as
// a line of its own), else it is dropped: a record is acknowledged only once
// its line is on the disk, so a torn one never went out.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "LedgerStore.h"
#include "SerialList.h"

class CSerialLedger {
public:
    static constexpr int kLockWaitMs = 3000; // another taker holds it only for a moment

    explicit CSerialLedger(std::string path);
    ~CSerialLedger();
    CSerialLedger(const CSerialLedger&) = delete;
    CSerialLedger& operator=(const CSerialLedger&) = delete;

    // Opens (creating it and its directory when missing) and locks the
    // ledger, mends a torn last line and reads what it holds. False with
    // Problem() when it cannot be opened, stays locked by another program
    // beyond kLockWaitMs, or holds a line before the last that is not a
    // ledger line.
    bool Lock();

    // Whether record was handed out before (valid while locked).
    bool Issued(const SerialListRecord& record) const;

    // Writes one line for record and flushes it to the disk; true once it is
    // there. False with Problem(): the record may be burnt, never issued.
    bool Append(const SerialListRecord& record, const LedgerEntry& entry);

    void Unlock();

    const std::string& Path() const { return m_path; }
    const std::string& Problem() const { return m_problem; }

    // The records of a ledger file read without its lock (an older ledger
    // beside a list); false with *problem when it cannot be read or holds a
    // damaged line before its last.
    static bool ReadRecords(const std::string& path, std::vector<SerialListRecord>* records,
                            std::string* problem);

private:
    bool OpenLocked();
    bool ReadIssued();
    bool MendTornTail(const std::string& text, size_t whole);
    bool WriteLine(const std::string& line);
    bool Fail(const std::string& what, int err);

    std::string m_path;
    int m_fd = -1;
    bool m_created = false; // this Lock made the file: its directory entry is flushed too
    std::unordered_set<uint64_t> m_issued;
    std::string m_problem;
};

// The file ledger as a store.
class CFileLedgerStore : public ILedgerStore {
public:
    explicit CFileLedgerStore(std::string path) : m_path(std::move(path)) {}

    LedgerResult Take(const std::vector<SerialListRecord>& records, const LedgerEntry& entry,
                      size_t* index, size_t* left) override;
    LedgerResult Absorb(const std::vector<SerialListRecord>& records,
                        const std::string& from) override;
    std::string Where() const override { return m_path; }
    const std::string& Problem() const override { return m_problem; }

private:
    std::string m_path;
    std::string m_problem;
};
