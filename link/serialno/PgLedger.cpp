/*
 * Hands out serial-number records through SQL, leaving it to the table's primary key to settle
 * races. Take makes sure the tables exist, turns the list into two array parameters and repeats
 * TakeOnce while it loses races; the record that comes back is then looked up in the list for its
 * index. Absorb marks a whole list as issued in one statement. Database errors pass through Fault,
 * which must read them before Abandon runs another statement.
 */
#include "PgLedger.h"

#include <cstdlib>

#include "PgTables.h"
#include "link/platform/FileCalls.h"

namespace {

constexpr int kTakeAttempts = 50; // each lost race means another station took a record

// unnest pairs the two arrays and n keeps the list's order: with {1,2,3} and {7,7,7} and (1,7)
// already issued, (2,7) goes in. If another station is inserting the same key, this waits for it,
// and once that one commits returns no row instead of an error.
constexpr const char* kInsertNext =
    "INSERT INTO dvkova_issued (first, second, station, port, list, list_sha, image) "
    "SELECT l.f, l.s, $3, $4, $5, $6, $7 "
    "FROM unnest($1::int4[], $2::int4[]) WITH ORDINALITY AS l(f, s, n) "
    "WHERE NOT EXISTS (SELECT 1 FROM dvkova_issued i WHERE i.first = l.f AND i.second = l.s) "
    "ORDER BY l.n LIMIT 1 ON CONFLICT DO NOTHING RETURNING first, second";

// Runs after the insert in the same transaction, so the record just taken is not counted. After a
// lost race it sees the winner's committed row too: 0 then means the list is used up, more means
// try again.
constexpr const char* kCountLeft =
    "SELECT count(*) FROM unnest($1::int4[], $2::int4[]) AS l(f, s) "
    "WHERE NOT EXISTS (SELECT 1 FROM dvkova_issued i WHERE i.first = l.f AND i.second = l.s)";

// Records already in the table, or twice in the list, are skipped and keep their first row.
constexpr const char* kAbsorb =
    "INSERT INTO dvkova_issued (first, second, station, port, list, list_sha, image) "
    "SELECT l.f, l.s, $3, '-', $4, '-', '' FROM unnest($1::int4[], $2::int4[]) AS l(f, s) "
    "ON CONFLICT DO NOTHING";

// The records as two array literals: "{1,2,3}" of first numbers, of second.
std::vector<std::string> Arrays(const std::vector<SerialListRecord>& records) {
    // Position i in both strings is one record: (5,1) and (6,2) give "{5,6}" and "{1,2}". An empty
    // list gives "{}" twice, which unnest turns into no rows.
    std::string firsts = "{";
    std::string seconds = "{";
    for (size_t i = 0; i < records.size(); ++i) {
        const char* comma = i == 0 ? "" : ",";
        firsts += comma + std::to_string(records[i].first);
        seconds += comma + std::to_string(records[i].second);
    }
    return {firsts + "}", seconds + "}"};
}

} // namespace

std::unique_ptr<ILedgerStore> CPgLedger::Make(const std::string& uri, std::string* problem) {
    auto ledger = std::make_unique<CPgLedger>();
    // Nothing connects here; an unreachable server shows at the first Probe, Take or Absorb.
    if (!ledger->m_db.Init(uri)) {
        *problem = ledger->m_db.Problem();
        return nullptr;
    }
    return ledger;
}

LedgerResult CPgLedger::Fault() {
    m_problem = m_db.Problem();
    return m_db.Fault() == PgFault::Away ? LedgerResult::Unreachable : LedgerResult::Failed;
}

void CPgLedger::Abandon() {
    // Away is set only after the connection was dropped, which ends its transaction on the server;
    // a ROLLBACK would just connect anew.
    if (m_db.Fault() != PgFault::Away) {
        if (PGresult* r = m_db.Run("ROLLBACK"); r != nullptr) {
            m_db.Clear(r);
        }
    }
}

bool CPgLedger::Begin() {
    PGresult* r = m_db.Run("BEGIN");
    if (r == nullptr) {
        return false;
    }
    m_db.Clear(r);
    return true;
}

bool CPgLedger::EnsureTables() {
    if (!m_tablesReady) {
        // Only success is remembered, so a failed attempt is repeated at the next call.
        m_tablesReady = CreatePgTables(m_db);
    }
    return m_tablesReady;
}

LedgerResult CPgLedger::Probe() {
    // Taken only means success here; no record is used.
    return EnsureTables() ? LedgerResult::Taken : Fault();
}

LedgerResult CPgLedger::TakeOnce(const std::vector<std::string>& arrays, const LedgerEntry& entry,
                                 SerialListRecord* taken, size_t* left) {
    if (!Begin()) {
        return Fault();
    }
    PGresult* inserted = m_db.Run(kInsertNext,
                                  {arrays[0], arrays[1], HostName(), entry.port, entry.listName,
                                   entry.listSha12, entry.image},
                                  true);
    if (inserted == nullptr) {
        // Saved first, since a ROLLBACK that fails would replace the fault and its message.
        const LedgerResult fault = Fault();
        Abandon();
        return fault;
    }
    const bool got = m_db.Rows(inserted) == 1;
    if (got) {
        taken->first =
            static_cast<int32_t>(std::strtol(m_db.Value(inserted, 0, 0).c_str(), nullptr, 10));
        taken->second =
            static_cast<int32_t>(std::strtol(m_db.Value(inserted, 0, 1).c_str(), nullptr, 10));
    }
    m_db.Clear(inserted);
    PGresult* count = m_db.Run(kCountLeft, {arrays[0], arrays[1]}, true);
    if (count == nullptr) {
        const LedgerResult fault = Fault();
        Abandon();
        return fault;
    }
    *left = std::strtoul(m_db.Value(count, 0, 0).c_str(), nullptr, 10);
    m_db.Clear(count);
    if (!got) {
        Abandon();
        return LedgerResult::Exhausted; // the caller tells a lost race by *left
    }
    PGresult* commit = m_db.Run("COMMIT");
    if (commit == nullptr) {
        return Fault(); // not committed: not taken
    }
    m_db.Clear(commit);
    return LedgerResult::Taken;
}

LedgerResult CPgLedger::Take(const std::vector<SerialListRecord>& records, const LedgerEntry& entry,
                             size_t* index, size_t* left) {
    m_problem.clear();
    if (!EnsureTables()) {
        return Fault();
    }
    const std::vector<std::string> arrays = Arrays(records);
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        SerialListRecord taken;
        const LedgerResult result = TakeOnce(arrays, entry, &taken, left);
        if (result == LedgerResult::Exhausted && *left > 0) {
            continue; // another station took the record this one aimed at
        }
        if (result == LedgerResult::Taken) {
            // The database returns the record, not its place in the list, so the first equal entry
            // gives the index.
            for (*index = 0; *index < records.size() && !(records[*index] == taken); ++*index) {
            }
        }
        return result;
    }
    // Records are still left, so this must not end as Exhausted.
    m_problem = "database " + Where() + ": every attempt lost to another station; try again";
    return LedgerResult::Unreachable;
}

LedgerResult CPgLedger::Absorb(const std::vector<SerialListRecord>& records,
                               const std::string& from) {
    if (!EnsureTables()) {
        return Fault();
    }
    const std::vector<std::string> arrays = Arrays(records);
    // A single statement outside BEGIN is its own transaction: either the whole list is absorbed
    // or nothing.
    PGresult* r = m_db.Run(kAbsorb, {arrays[0], arrays[1], HostName(), "from " + from});
    if (r == nullptr) {
        return Fault();
    }
    m_db.Clear(r);
    return LedgerResult::Taken;
}
