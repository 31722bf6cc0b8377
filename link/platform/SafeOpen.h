#pragma once
// Opening a file the program reads or writes as a regular file only.
//
// A FIFO would block the open (and with it any stop) until someone opened its
// other end; a device would be opened with whatever that does to it (a serial
// port raises its modem lines); a directory cannot be read as a file. So the
// kind is looked at before the open, and again on the opened descriptor, so
// that a file swapped in between is refused as well. The open itself never
// waits (O_NONBLOCK, cleared once the file is known to be regular).

#include <string>

#include "FileCalls.h" // the O_ flags, also on Windows

// Opens path with flags (O_RDONLY, or O_WRONLY | O_CREAT with mode; add
// O_NOFOLLOW to refuse a symbolic link at the last component). O_CLOEXEC and
// O_NOCTTY are always added. Returns the descriptor, or -1 with *why saying in
// words what is wrong ("a FIFO, not a regular file", "a symbolic link, not
// followed", or the system's text for errno) and errno left as the failure set it.
int OpenRegularFile(const std::string& path, int flags, unsigned mode, std::string* why);

// The words for a file that is not regular: "a FIFO, not a regular file",
// "a device, not a regular file", "a directory, not a regular file", ...;
// empty for a regular file.
std::string NotRegularWords(unsigned statMode);
