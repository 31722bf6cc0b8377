/*
 * Loads libpq once per process and fills one table of function pointers that every caller shares.
 */
#include "PgLib.h"

#include <dlfcn.h>
#include <mutex>

namespace {

// F comes from the PgLib member, so the address gets the signature libpq-fe.h declares.
template <typename F> bool Bind(void* handle, const char* name, F* into) {
    *into = reinterpret_cast<F>(dlsym(handle, name));
    return *into != nullptr;
}

// Stops at the first missing name and leaves the later pointers null; LoadPgLib then withholds the
// table.
bool BindAll(void* h, PgLib* lib) {
    return Bind(h, "PQconnectdbParams", &lib->connectdbParams) &&
           Bind(h, "PQstatus", &lib->status) && Bind(h, "PQerrorMessage", &lib->errorMessage) &&
           Bind(h, "PQfinish", &lib->finish) && Bind(h, "PQexec", &lib->exec) &&
           Bind(h, "PQexecParams", &lib->execParams) &&
           Bind(h, "PQresultStatus", &lib->resultStatus) &&
           Bind(h, "PQresultErrorMessage", &lib->resultErrorMessage) &&
           Bind(h, "PQresultErrorField", &lib->resultErrorField) &&
           Bind(h, "PQclear", &lib->clear) && Bind(h, "PQntuples", &lib->ntuples) &&
           Bind(h, "PQgetvalue", &lib->getvalue) &&
           Bind(h, "PQconninfoParse", &lib->conninfoParse) &&
           Bind(h, "PQconninfoFree", &lib->conninfoFree) && Bind(h, "PQfreemem", &lib->freemem);
}

} // namespace

const PgLib* LoadPgLib(std::string* problem) {
    static std::once_flag once;
    static PgLib lib;
    static bool loaded = false;
    static std::string why;
    // Threads arriving during the load wait for it. A failure is final too: later calls get the
    // same message without another dlopen.
    std::call_once(once, [] {
        // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later call.
        void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            why = std::string("the PostgreSQL client library (libpq5) cannot be loaded: ") +
                  (error != nullptr ? error : "?");
            return;
        }
        loaded = BindAll(handle, &lib);
        if (!loaded) {
            why = "the PostgreSQL client library (libpq5) lacks a call this program needs";
        }
    });
    if (!loaded) {
        *problem = why;
        return nullptr;
    }
    return &lib;
}
