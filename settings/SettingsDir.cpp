/*
 * Works out the per-user directory from the environment anew on each call; only
 * EnsureSettingsDirectory creates it.
 */
#include "SettingsDir.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

std::string XdgDirectory(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/dvkova";
    }
    const char* home = std::getenv("HOME");
    std::string base;
    if (home != nullptr && home[0] != '\0') {
        base = home;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        // Copied into base at once, because a later getpwuid call may overwrite the entry.
        base = pw->pw_dir;
    } else {
        base = ".";
    }
    return base + "/" + fallback + "/dvkova";
}

std::string SettingsDirectory() {
    return XdgDirectory("XDG_CONFIG_HOME", ".config");
}

bool EnsureSettingsDirectory() {
    std::error_code ec;
    std::filesystem::create_directories(SettingsDirectory(), ec);
    // A directory that already exists sets no error, so repeated calls succeed.
    return !ec && std::filesystem::is_directory(SettingsDirectory(), ec);
}
