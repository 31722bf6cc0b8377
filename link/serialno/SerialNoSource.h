#pragma once
// Hands out the records of a serial-number list (".ser"), each at most once,
// and keeps the last one packed for the wire: both numbers as 32-bit
// big-endian values and their CRC-16.
//
// The list is never written and nothing about it is kept in memory between
// two records: each record is taken from the list as it is on the disk then,
// read whole from its start, as the first record the station's ledger (a
// file or a database, see LedgerStore.h) does not hold. The ledger is keyed
// by the record itself, so a restart, another station, another path to the
// same file, a copy, a move, another account and a list rewritten while in
// use all go on where the ledger says. The list's text is checked as a whole
// first (SerialList.h): one line that is not a record refuses the list.
//
// Ledgers of the older kind, one per list ("<list>.issued" beside it, or in
// the settings directory when its folder was read-only), are read into the
// station's ledger the first time a list is used, so no record issued under
// them is forgotten.

#include <cstddef>
#include <cstdint>
#include <string>

#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "LedgerStore.h"
#include "SerialList.h"

class CSerialNoSource {
public:
    static constexpr unsigned kRecordSize = 32; // the packed record uses the first 10 bytes
    static constexpr unsigned kPackedLength = 10;
    static constexpr size_t kMaxListBytes = 64u << 20; // far beyond any batch

    enum class Take {
        Taken,        // a record was taken and is in the ledger
        NoList,       // no path, or the list cannot be opened (Problem: errno's text)
        NotAList,     // a FIFO, device or directory
        BadList,      // a line that is not a record (Problem: "line 3: ...")
        Exhausted,    // every record is in the ledger (Problem: "all 500 records issued")
        LedgerFailed, // the ledger cannot be read, locked or written (Problem says which)
        LedgerAway,   // the ledger's database cannot be reached now: try again later
    };

    // Where the record taken last stands in its list.
    struct Position {
        SerialListRecord record;
        size_t ordinal = 0; // from 1, in list order, a record listed twice counted once
        size_t total = 0;   // different records in the list
        size_t left = 0;    // records of the list not yet issued
    };

    CSerialNoSource();
    virtual ~CSerialNoSource() = default;
    CSerialNoSource(const CSerialNoSource&) = delete;
    CSerialNoSource& operator=(const CSerialNoSource&) = delete;

    // The list to take from; nothing is opened yet.
    void SetPath(const std::string& path) { m_path = path; }
    // Where older versions kept a list's ledger when the list's directory
    // could not be written (the settings directory); empty (the default):
    // only the older ledger beside the list is looked for.
    void SetFallbackDirectory(const std::string& dir) { m_fallbackDir = dir; }
    // Where the station keeps its ledger when none is named, asked each time
    // the ledger is opened anew. Without it a ledger must be named.
    void SetDefaultLedger(std::function<DefaultLedger()> find) {
        m_defaultLedger = std::move(find);
    }
    // The station's ledger: a file path or a database URI; empty (the
    // default) means the default ledger (SetDefaultLedger).
    void SetLedger(const std::string& location);

    // The ledger's name as it may be shown (a URI without its password), and
    // whether only this account's runs use it (the default's fallback).
    std::string LedgerWhere();
    bool LedgerIsAccountOwn();

    // Takes the list's next record, writes it to the ledger with port's name
    // and the image's, and packs it. Anything but Taken leaves the packed
    // record empty (see HasRecord) and Problem() saying why.
    Take TakeRecord(const std::string& port, const std::string& image = "");

    // Whether a record is packed: one was taken, and not dropped since.
    bool HasRecord() const { return m_hasRecord; }
    // Forgets the packed record, so that it goes to no other STB.
    void DropRecord();
    // The packed record: first number, second number, CRC-16 (10 bytes used).
    const uint8_t* GetRecord() const { return m_record; }
    const Position& Last() const { return m_last; }

    const std::string& Problem() const { return m_problem; }

private:
    ILedgerStore* Store();
    Take AbsorbOldLedgers(const std::string& canonicalList);
    Take ReadList(std::string* text);
    Take Refuse(Take why, const std::string& problem);
    void Pack(const SerialListRecord& record);

    std::string m_path;
    std::string m_fallbackDir;
    std::function<DefaultLedger()> m_defaultLedger;
    std::string m_ledger; // as set; "" for the default
    bool m_accountOwn = false;
    std::unique_ptr<ILedgerStore> m_store;
    std::string m_storeProblem;       // why m_store could not be made
    std::set<std::string> m_absorbed; // lists whose older ledgers are in the store
    bool m_hasRecord = false;
    uint8_t m_record[kRecordSize];
    Position m_last;
    std::string m_problem;
};
