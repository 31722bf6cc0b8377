#pragma once
// Whole-file reads and crash-safe replacement for small settings files
// (SettingsFileIo.cpp on POSIX, SettingsFileIoWin32.cpp on Windows).

#include <cstddef>
#include <cstdint>
#include <string>

constexpr long kFileNotOpened = -2;

// Reads up to max bytes from the start of the regular file at path.
// Returns the count read (less than max at the end of a short file),
// -1 on a read error after the open (errno tells which), kFileNotOpened when it cannot be opened
// or is not a regular file.
long ReadFileStart(const std::string& path, uint8_t* buffer, size_t max);

// Writes size bytes to a new file beside path, flushes it to disk and renames
// it over path, so path holds either its old contents or the new ones, never a
// torn or empty file. Keeps the old file's permission bits. Returns false on
// any failure, after removing the new file; the old file is then untouched.
bool ReplaceFileAtomically(const std::string& path, const uint8_t* data, size_t size);
