#pragma once
// "COMn" on Linux: the symbolic link "comn" (lower case) in the settings
// directory when it exists, otherwise /dev/ttyS<n-1>.

#include <string>

// Resolves COM port number n (1 for COM1) against the given settings directory.
std::string ResolveComName(unsigned n, const std::string& settingsDir);

// The same against the user's settings directory.
std::string ResolveComName(unsigned n);
