#pragma once
// The serial-number ledger is the one file dvkova-cli must never harm: the
// capture file (emptied at start), the report and the log (appended to), the
// image and the list (read as something else) are each refused when they are
// it, before anything is opened.

#include <string>

#include "CliOptions.h"

// The ledger file the run uses: --ledger, else the station's default; empty
// when the ledger is a database.
std::string LedgerFileOf(const CliOptions& options);

// One line saying which of the program's files is the ledger; empty when
// none is.
std::string LedgerClash(const CliOptions& options);
