#pragma once
// The window's own messages and control numbers, beside res/Resource.h's
// command numbers (shared with the Qt window).

#include <windows.h>

namespace win {

// Posted to the main window from the worker; each waits at most once in the queue.
inline constexpr UINT WM_APP_MODEL = WM_APP + 1;  // the line's model changed: redraw rows and marks
inline constexpr UINT WM_APP_TERM = WM_APP + 2;   // the terminal text changed
inline constexpr UINT WM_APP_PROMPT = WM_APP + 3; // the engine asks for a file
inline constexpr UINT WM_APP_PROGRESS = WM_APP + 4; // the boot's progress changed

// Child windows of the main window.
inline constexpr int IDC_VIEW = 2001;
inline constexpr int IDC_STATUS_FIRST = 2010; // four rows: 2010..2013

// The window classes, found by the test driver.
inline constexpr const char* kFrameClass = "DVKovaFrame";
inline constexpr const char* kViewClass = "DVKovaTerminal";

} // namespace win
