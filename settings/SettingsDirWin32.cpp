/*
 * Finds the roaming profile directory from environment variables, falling back from one to the
 * next, and creates it on request.
 */
#include "SettingsDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

// %APPDATA%\dvkova: the roaming profile's place for a program's own files.
std::string SettingsDirectory() {
    const char* appData = std::getenv("APPDATA");
    if (appData != nullptr && appData[0] != '\0') {
        return std::string(appData) + "\\dvkova";
    }
    const char* profile = std::getenv("USERPROFILE");
    if (profile != nullptr && profile[0] != '\0') {
        return std::string(profile) + "\\AppData\\Roaming\\dvkova";
    }
    // With neither variable set, the path depends on the process's current directory.
    return ".\\dvkova";
}

bool EnsureSettingsDirectory() {
    std::error_code ec;
    std::filesystem::create_directories(SettingsDirectory(), ec);
    return !ec && std::filesystem::is_directory(SettingsDirectory(), ec);
}
