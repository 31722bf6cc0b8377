#include "LedgerPlace.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {
constexpr const char* kStationDir = "/var/lib/dvkova";
constexpr const char* kLedgerName = "issued.ledger";
} // namespace

std::string StationLedgerPath() {
    return std::string(kStationDir) + "/" + kLedgerName;
}

std::string UserDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/dvkova";
    }
    const char* home = std::getenv("HOME");
    std::string base;
    if (home != nullptr && home[0] != '\0') {
        base = home;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        base = pw->pw_dir;
    } else {
        base = ".";
    }
    return base + "/.local/share/dvkova";
}

LedgerPlace DefaultLedgerPlace() {
    const std::string station = StationLedgerPath();
    // The package makes the folder; the file appears with the first record.
    const bool usable = access(station.c_str(), F_OK) == 0 ? access(station.c_str(), W_OK) == 0
                                                           : access(kStationDir, W_OK | X_OK) == 0;
    if (usable) {
        return {station, true};
    }
    return {UserDataDirectory() + "/" + kLedgerName, false};
}

bool IsDatabaseLedger(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}
