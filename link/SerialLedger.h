#pragma once
// The ledger of a serial-number list: every record ever handed out from the
// list, one line each, so that no record goes into two boxes, whatever
// happens between (a restart, a crash, a power cut, a second station drawing
// from the same list).
//
// A ledger line is the record, the local time and the port, separated by
// tabs: "1000017,7\t2026-12-15T13:30:40+0100\tCOM1". The ledger is locked
// (flock; LockFileEx on Windows) only while one record is taken: Lock
// re-reads it, the caller picks a record that is not in it, Append writes
// and flushes it to the disk, and
// the destructor (or Unlock) lets the next taker in. A record is written
// before anyone is told about it, so a crash can only burn a record, never
// hand one out twice. Deleting the ledger starts its list over.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "SerialList.h"

class CSerialLedger {
public:
    static constexpr int kLockWaitMs = 3000; // another taker holds it only for a moment

    // Where the ledger of the list at canonicalList (an absolute path without
    // links) lives: "<list>.issued" beside the list, or, when the list's
    // directory cannot be written, a file named after the list in fallbackDir.
    // A ledger that exists already is kept where it is.
    static std::string Locate(const std::string& canonicalList, const std::string& fallbackDir);

    explicit CSerialLedger(std::string path);
    ~CSerialLedger();
    CSerialLedger(const CSerialLedger&) = delete;
    CSerialLedger& operator=(const CSerialLedger&) = delete;

    // Opens (creating it and its directory when missing) and locks the
    // ledger, and reads what it holds. False with Problem() when it cannot be
    // opened, stays locked by another program beyond kLockWaitMs, or holds a
    // line that is not a ledger line. A last line without its line end (a
    // write a power cut stopped) counts when its record can still be read and
    // is passed over otherwise: its record was never handed out.
    bool Lock();

    // Whether record was handed out before (valid while locked).
    bool Issued(const SerialListRecord& record) const;

    // Writes one line for record and flushes it to the disk; true once it is
    // there. False with Problem(): the record may be burnt, never issued.
    bool Append(const SerialListRecord& record, const std::string& port);

    void Unlock();

    const std::string& Path() const { return m_path; }
    const std::string& Problem() const { return m_problem; }

private:
    bool OpenLocked();
    bool ReadIssued();
    bool Fail(const std::string& what, int err);

    std::string m_path;
    int m_fd = -1;
    bool m_created = false;   // this Lock made the file: its directory entry is flushed too
    bool m_endsInLine = true; // the file is empty or ends with a line end
    std::unordered_set<uint64_t> m_issued;
    std::string m_problem;
};
