#pragma once
// libpq, opened only when a database is named (dlopen of libpq.so.5): a run
// that keeps its ledger and report in files never loads it, and a station
// without the library still runs.

#include <libpq-fe.h>

#include <string>

#include "LedgerStore.h" // MaskedUri

struct PgLib {
    decltype(&PQconnectdbParams) connectdbParams = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQconninfoParse) conninfoParse = nullptr;
    decltype(&PQconninfoFree) conninfoFree = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
};

// The library, loaded at the first call; null with *problem when it cannot be.
const PgLib* LoadPgLib(std::string* problem);
