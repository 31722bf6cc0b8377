/*
 * Picks the ledger's path on Windows, making the shared folder under PROGRAMDATA on the way and
 * falling back to the settings directory.
 */
#include "LedgerPlace.h"

#include <cstdlib>
#include <filesystem>
#include <io.h>
#include <system_error>

#include "SettingsDir.h"

namespace {
constexpr const char* kLedgerName = "issued.ledger";

std::string ProgramDataDir() {
    const char* data = std::getenv("PROGRAMDATA");
    // Unset and empty both give an empty string, which callers test before appending a name.
    return data != nullptr && data[0] != '\0' ? std::string(data) + "\\dvkova" : std::string();
}
} // namespace

std::string StationLedgerPath() {
    const std::string dir = ProgramDataDir();
    return dir.empty() ? std::string() : dir + "\\" + kLedgerName;
}

// %APPDATA%\dvkova, where the settings are.
std::string UserDataDirectory() {
    return SettingsDirectory();
}

// Every account may make a folder under %PROGRAMDATA%: the first run makes it.
LedgerPlace DefaultLedgerPlace() {
    const std::string dir = ProgramDataDir();
    if (!dir.empty()) {
        std::error_code ec;
        // With ec a failure does not throw; ec goes unread because the probes below decide.
        std::filesystem::create_directories(dir, ec);
        const std::string station = dir + "\\" + kLedgerName;
        // Mode 0 asks whether the file exists, mode 2 whether it may be written.
        const bool usable = _access(station.c_str(), 0) == 0 ? _access(station.c_str(), 2) == 0
                                                             : _access(dir.c_str(), 2) == 0;
        if (usable) {
            return {station, true};
        }
    }
    return {UserDataDirectory() + "\\" + kLedgerName, false};
}
