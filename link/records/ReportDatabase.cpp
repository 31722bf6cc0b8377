/*
 * Makes the function that stores each report line as a database row over one lasting connection; a
 * build without PostgreSQL gives Refused and an empty function instead.
 */
#include "ReportDatabase.h"

#ifdef DVKOVA_WITH_POSTGRESQL
#include <memory>

#include "link/platform/FileCalls.h"
#include "link/serialno/PgConnection.h"
#include "link/serialno/PgTables.h"

std::function<std::string(const std::string&)>
MakeReportDatabase(const std::string& uri, ReportDatabaseState* state, std::string* problem) {
    // Shared because std::function copies its callable: each copy then uses the same connection
    // and the same ready flag.
    auto db = std::make_shared<CPgConnection>();
    if (!db->Init(uri)) {
        *state = ReportDatabaseState::Refused;
        *problem = db->Problem();
        return {};
    }
    auto ready = std::make_shared<bool>(CreatePgTables(*db));
    *state = *ready                         ? ReportDatabaseState::Ready
             : db->Fault() == PgFault::Away ? ReportDatabaseState::Away
                                            : ReportDatabaseState::Refused;
    *problem = *ready ? std::string() : db->Problem();
    return [db, ready](const std::string& line) -> std::string {
        // If the tables could not be made at the start, each line tries that again first; once it
        // works, the flag spares later lines the step.
        if (!*ready && !(*ready = CreatePgTables(*db))) {
            return db->Problem();
        }
        // The values travel as parameters, so quotes in the CSV line need no escaping for SQL.
        PGresult* r = db->Run("INSERT INTO dvkova_report (station, line) VALUES ($1, $2)",
                              {HostName(), line});
        if (r == nullptr) {
            return db->Problem();
        }
        db->Clear(r);
        return {};
    };
}
#else
std::function<std::string(const std::string&)>
MakeReportDatabase(const std::string& /*uri*/, ReportDatabaseState* state, std::string* problem) {
    *state = ReportDatabaseState::Refused;
    *problem = "this build keeps the report in a file only; a database report is not available";
    return {};
}
#endif
