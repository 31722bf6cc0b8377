#pragma once
// Small helpers for the Win32 calls' text: the window's controls take the
// system code page (the engine's paths are in it too); the terminal's bytes
// are Windows-1252 and are drawn as such.

#include <windows.h>

#include <string>

// The text of a window (a control), in the system code page.
std::string WindowTextOf(HWND hwnd);

// Windows-1252 bytes as UTF-16, one character per byte; control bytes are
// shown as a middle dot so every column still lines up.
std::wstring Cp1252ToWide(const char* bytes, size_t count);

// UTF-16 typed text as Windows-1252 bytes; characters it lacks become '?'.
std::string WideToCp1252(const wchar_t* text, size_t count);
