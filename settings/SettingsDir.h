#pragma once
// The settings directory: $XDG_CONFIG_HOME/dvkova, or ~/.config/dvkova
// (SettingsDir.cpp); %APPDATA%\dvkova on Windows (SettingsDirWin32.cpp).

#include <string>

// The directory's path (it may not exist yet).
std::string SettingsDirectory();

// Creates the directory (and its parents) when missing; false on failure.
bool EnsureSettingsDirectory();
