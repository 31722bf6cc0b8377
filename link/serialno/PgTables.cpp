/*
 * Creates the tables in one transaction, sent statement by statement because PQexecParams takes a
 * single command per call.
 */
#include "PgTables.h"

namespace {

// The lock must come before the CREATEs, as IF NOT EXISTS alone can still collide between
// sessions; COMMIT or ROLLBACK releases it.
constexpr const char* kStatements[] = {
    "BEGIN",
    "SELECT pg_advisory_xact_lock(1685287233)", // "dvka"
    "CREATE TABLE IF NOT EXISTS dvkova_issued ("
    " first integer NOT NULL, second integer NOT NULL,"
    " issued_at timestamptz NOT NULL DEFAULT now(), station text NOT NULL,"
    " port text NOT NULL, list text NOT NULL, list_sha text NOT NULL, image text NOT NULL,"
    " PRIMARY KEY (first, second))",
    "CREATE TABLE IF NOT EXISTS dvkova_report ("
    " id bigserial PRIMARY KEY, added_at timestamptz NOT NULL DEFAULT now(),"
    " station text NOT NULL, line text NOT NULL)",
    "COMMIT",
};

} // namespace

bool CreatePgTables(CPgConnection& db) {
    for (const char* sql : kStatements) {
        // The lock's SELECT returns a row, the others none, and Run needs to know which to expect.
        const bool rows = std::string(sql).rfind("SELECT", 0) == 0;
        PGresult* r = db.Run(sql, {}, rows);
        if (r == nullptr) {
            // The fault stays the first one's: a ROLLBACK that works changes nothing of it.
            if (db.Fault() != PgFault::Away) {
                if (PGresult* rollback = db.Run("ROLLBACK"); rollback != nullptr) {
                    db.Clear(rollback);
                }
            }
            return false;
        }
        db.Clear(r);
    }
    return true;
}
