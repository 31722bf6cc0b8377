/*
 * Chooses the ledger store by the location's prefix, a database for a PostgreSQL URI and a file
 * for anything else, and masks passwords in URIs for display.
 */
#include "LedgerStore.h"

#include "SerialLedger.h"

#ifdef DVKOVA_WITH_POSTGRESQL
#include "PgLedger.h"
#endif

bool IsDatabaseLedger(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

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

std::string MaskedUri(const std::string& uri) {
    std::string out = uri;
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t at = out.find('@', start);
        const size_t slash = out.find('/', start);
        // An @ after the first slash is not taken as the end of the user part. With bob:pw@host
        // after the scheme, pw becomes ***; in bob@host:5432 the first colon lies past the @, so
        // nothing changes.
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) {
                out.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    // Each search starts one past the last match, so the loop moves on and ends; a value runs to
    // the next & or to the end of the string.
    for (size_t at = out.find("password="); at != std::string::npos;
         at = out.find("password=", at + 1)) {
        const size_t value = at + 9;
        const size_t end = out.find('&', value);
        out.replace(value, (end == std::string::npos ? out.size() : end) - value, "***");
    }
    return out;
}
