#pragma once
// "COMn" on Linux: the symbolic link "comn" (lower case) in the settings
// directory when it exists, otherwise /dev/ttyS<n-1>. On Windows: the port
// itself, \\.\COMn (the settings directory plays no part there).

#include <string>

// Resolves COM port number n (1 for COM1) against the given settings directory.
// Empty for n 0.
std::string ResolveComName(unsigned n, const std::string& settingsDir);

// The same against the user's settings directory.
std::string ResolveComName(unsigned n);
