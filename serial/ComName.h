#pragma once
// "COMn" on Linux: the symbolic link "comn" (lower case) in the settings
// directory when it exists, otherwise /dev/ttyS<n-1>. On Windows: the port
// itself, \\.\COMn (the settings directory plays no part there). The caller
// passes the settings directory in: serial/ does not know where it lies.

#include <string>

// Resolves COM port number n (1 for COM1) against the given settings
// directory (empty: no links are looked for). Empty for n 0.
std::string ResolveComName(unsigned n, const std::string& settingsDir);
