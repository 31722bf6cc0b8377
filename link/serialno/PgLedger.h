#pragma once
// The serial-number ledger in a PostgreSQL database, shared by every station
// that names it: table dvkova_issued, whose key is the record (first,
// second). A take is one transaction that inserts the list's first record
// not in the table (the key decides between stations taking at the same
// moment) with station, port, time, list and image, and commits before the
// record goes out. A database that cannot be reached takes nothing: the
// caller tries again at the next start frame.

#include <memory>
#include <string>

#include "LedgerStore.h"
#include "PgConnection.h"

class CPgLedger : public ILedgerStore {
public:
    // Null with *problem when uri is not a URI libpq reads or libpq is missing.
    static std::unique_ptr<ILedgerStore> Make(const std::string& uri, std::string* problem);

    LedgerResult Take(const std::vector<SerialListRecord>& records, const LedgerEntry& entry,
                      size_t* index, size_t* left) override;
    LedgerResult Absorb(const std::vector<SerialListRecord>& records,
                        const std::string& from) override;
    LedgerResult Probe() override;
    std::string Where() const override { return m_db.Shown(); }
    const std::string& Problem() const override { return m_problem; }

private:
    bool EnsureTables();
    bool Begin();
    LedgerResult Fault();
    // Ends a transaction that failed or took nothing; the fault stays.
    void Abandon();
    LedgerResult TakeOnce(const std::vector<std::string>& arrays, const LedgerEntry& entry,
                          SerialListRecord* taken, size_t* left);

    CPgConnection m_db;
    bool m_tablesReady = false;
    std::string m_problem;
};
