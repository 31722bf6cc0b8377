#pragma once
// Where issued serial-number records are kept: a file on this station
// (SerialLedger.h) or a database shared by several (PgLedger.h). Either way
// a record, its two numbers, is the key: once in the store it is never
// taken again, from whatever list, path or copy it comes.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "SerialList.h"

// What is kept with a record besides the record and the time.
struct LedgerEntry {
    std::string port;      // "COM1"
    std::string listName;  // the list's file name
    std::string listSha12; // the first 12 hex digits of the list's SHA-256
    std::string image;     // the loader image's file name, "" when none
};

enum class LedgerResult {
    Taken,       // one record was written and is safe to hand out
    Exhausted,   // every record given is issued
    Failed,      // the store cannot be used (Problem says why); the user must act
    Unreachable, // the store is away for now (a database); try again later
};

class ILedgerStore {
public:
    virtual ~ILedgerStore() = default;

    // Writes the first of records (each record once, in list order) that is
    // not issued yet, with entry, and returns Taken once it is durable:
    // *index is its position in records, *left the records after it still
    // to be issued.
    virtual LedgerResult Take(const std::vector<SerialListRecord>& records,
                              const LedgerEntry& entry, size_t* index, size_t* left) = 0;

    // Marks records as issued (they went out under an older ledger, named by
    // from); Taken when they are all in.
    virtual LedgerResult Absorb(const std::vector<SerialListRecord>& records,
                                const std::string& from) = 0;

    // Whether the store can be used, tried once at start: Failed for what no
    // retry mends (a bad URI, a login refused), Unreachable for a database
    // that is away for now.
    virtual LedgerResult Probe() { return LedgerResult::Taken; }

    // The ledger as it may be shown: a path, or a URI without its password.
    virtual std::string Where() const = 0;
    virtual const std::string& Problem() const = 0;
};

// Whether location names a database rather than a file ("postgresql://...",
// "postgres://...").
bool IsDatabaseLedger(const std::string& location);

// Where the ledger is kept when nobody names one, as the station decides:
// a file every account of the station shares, or one of this account's own.
struct DefaultLedger {
    std::string path;
    bool stationWide = false; // false: only this account's runs see it
};

// uri with its password (in the user part or as "password=...") shown as ***.
std::string MaskedUri(const std::string& uri);

// The store location names: a file path, or a "postgresql://" URI. Null with
// *problem when a URI cannot be used by this build or is not a URI at all.
std::unique_ptr<ILedgerStore> MakeLedgerStore(const std::string& location, std::string* problem);
