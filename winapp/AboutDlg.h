#pragma once
// The About box ("Help" > "About DVKova...").

#include <windows.h>

void RunAboutDialog(HWND owner);
