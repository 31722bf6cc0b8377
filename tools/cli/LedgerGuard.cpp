/*
 * Compares the paths the run was given with the ledger's file and returns a refusal for the first
 * one that is the same file. An empty string means no clash, also when the ledger is a database
 * and there is no file to protect.
 */
#include "LedgerGuard.h"

#include <vector>

#include "link/platform/SameFile.h"
#include "link/serialno/LedgerStore.h"
#include "settings/LedgerPlace.h"

std::string LedgerFileOf(const CliOptions& options) {
    if (IsDatabaseLedger(options.ledger)) {
        return {};
    }
    return options.ledger.empty() ? DefaultLedgerPlace().path : options.ledger;
}

std::string LedgerClash(const CliOptions& options) {
    const std::string ledger = LedgerFileOf(options);
    if (ledger.empty()) {
        return {};
    }
    // A report that goes to a database has no file either, so its path is made empty and the loop
    // skips it.
    const std::vector<NamedFile> ours{
        {"--capture", options.capturePath},
        {"--report", IsDatabaseLedger(options.reportPath) ? std::string() : options.reportPath},
        {"--log", options.logPath},
        {"--file", options.file},
    };
    for (const NamedFile& file : ours) {
        if (file.path.empty()) {
            continue;
        }
        if (SameFileAs(file.path, {{"the ledger", ledger}}) != nullptr) {
            return "refusing " + file.role + " '" + file.path +
                   "': it is the serial-number ledger " + ledger +
                   ", which keeps every record ever issued";
        }
    }
    return {};
}
