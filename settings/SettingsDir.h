#pragma once
// The settings directory: $XDG_CONFIG_HOME/dvkova, or ~/.config/dvkova
// (SettingsDir.cpp); %APPDATA%\dvkova on Windows (SettingsDirWin32.cpp).

#include <string>

// The directory's path (it may not exist yet).
std::string SettingsDirectory();

#ifndef _WIN32
// $<variable>/dvkova when the variable holds an absolute path, otherwise
// <home>/<fallback>/dvkova (the XDG base-directory rule).
std::string XdgDirectory(const char* variable, const char* fallback);
#endif

// Creates the directory (and its parents) when missing; false on failure.
bool EnsureSettingsDirectory();
