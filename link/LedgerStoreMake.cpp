/*
 * Chooses the ledger store from its location; without PostgreSQL built in, a database location
 * yields null and a text in problem, which must then point to a string.
 */
#include "LedgerStore.h"

#include "SerialLedger.h"
#include "settings/LedgerPlace.h"

#ifdef DVKOVA_WITH_POSTGRESQL
#include "PgLedger.h"
#endif

std::unique_ptr<ILedgerStore> MakeLedgerStore(const std::string& location, std::string* problem) {
    if (!IsDatabaseLedger(location)) {
        return std::make_unique<CFileLedgerStore>(location);
    }
#ifdef DVKOVA_WITH_POSTGRESQL
    return CPgLedger::Make(location, problem);
#else
    *problem = "this build keeps the ledger in a file only; a database ledger is not available";
    return nullptr;
#endif
}
