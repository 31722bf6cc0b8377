#pragma once
// Where the serial-number ledger of this station lives when nobody names one:
// the station-wide file the installed package provides (LedgerPlace.cpp:
// /var/lib/dvkova/issued.ledger, a folder the dialout group may write; on
// Windows %PROGRAMDATA%\dvkova\issued.ledger), or, where that cannot be used
// (a run from a build tree), the account's own data directory.
//
// A ledger may also be a PostgreSQL database, named by its URI
// (IsDatabaseLedger, link/serialno/LedgerStore.h).

#include <string>

struct LedgerPlace {
    std::string path;
    bool stationWide = false; // false: only this account's runs see it
};

// The station-wide ledger's path, whether or not it can be used.
std::string StationLedgerPath();

// The account's data directory: $XDG_DATA_HOME/dvkova, else
// ~/.local/share/dvkova; %APPDATA%\dvkova on Windows.
std::string UserDataDirectory();

// The station-wide ledger when it exists and may be written (or its folder
// may take it), else issued.ledger in the account's data directory.
LedgerPlace DefaultLedgerPlace();
