#pragma once
// Ctrl-C and the like ask dvkova-cli to stop in order, so that the port is
// closed and free for the next start. They set the stop event that the main
// thread waits on, and do nothing else.
//
// Linux (CliSignals.cpp): SIGINT, SIGTERM and SIGHUP (an SSH session that
// drops); the handler does the one async-signal-safe thing needed, a write to
// the event's eventfd. SIGPIPE is ignored, so a closed output pipe drops text
// instead of ending the program before the port is closed.
// Windows (CliSignalsWin32.cpp): Ctrl-C, Ctrl-Break and the console window
// closing, through SetConsoleCtrlHandler; its handler runs on a thread of its
// own and sets the event.

#include "link/platform/WakeEvent.h"

// Installs the handlers; each stop signal from now on sets stop, which must
// outlive the program's run. False (errno set) when they cannot be installed.
bool InstallStopSignals(const CWakeEvent& stop);

// Gives the stop signals their default action again, so that a second
// Ctrl-C during a stop that hangs still ends the program; SIGHUP is ignored
// from then on (a hung-up session may send it again during the stop).
void RestoreDefaultStopSignals();

// Blocks (block true) or unblocks the stop signals for the calling thread.
// Threads started while they are blocked inherit that, so only the main
// thread ever runs the handler and has its waits cut short. Nothing to do on
// Windows, where no thread is interrupted.
void BlockStopSignals(bool block);
