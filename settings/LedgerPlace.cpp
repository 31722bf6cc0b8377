/*
 * Picks the ledger's path by probing with access() and creating nothing; the fallback under the
 * account's data directory is returned unprobed.
 */
#include "LedgerPlace.h"

#include "SettingsDir.h"

#include <unistd.h>

namespace {
constexpr const char* kStationDir = "/var/lib/dvkova";
constexpr const char* kLedgerName = "issued.ledger";
} // namespace

std::string StationLedgerPath() {
    return std::string(kStationDir) + "/" + kLedgerName;
}

std::string UserDataDirectory() {
    return XdgDirectory("XDG_DATA_HOME", ".local/share");
}

LedgerPlace DefaultLedgerPlace() {
    // An existing file is judged by its own write permission, so a read-only ledger means the
    // fallback even in a writable folder.
    const std::string station = StationLedgerPath();
    // The package makes the folder; the file appears with the first record.
    const bool usable = access(station.c_str(), F_OK) == 0 ? access(station.c_str(), W_OK) == 0
                                                           : access(kStationDir, W_OK | X_OK) == 0;
    if (usable) {
        return {station, true};
    }
    return {UserDataDirectory() + "/" + kLedgerName, false};
}
