#pragma once
// SIGINT, SIGTERM and SIGHUP (an SSH session that drops) ask dvkova-cli to
// stop in order, so that the port is closed and free for the next start.
// Their handler does the one async-signal-safe thing needed: it writes the
// signal's number to a self-pipe, which the main thread polls. SIGPIPE is
// ignored, so a closed output pipe drops text instead of ending the program
// before the port is closed.

#include <csignal>

// Installs the handlers. Returns the pipe's read end, or -1 (errno set).
int InstallStopSignals();

// Reads one signal number from the pipe; 0 when none is waiting.
int TakeStopSignal(int fd);

// Gives SIGINT and SIGTERM their default action again, so that a second
// Ctrl-C during a stop that hangs still ends the program; SIGHUP is ignored
// from then on (a hung-up session may send it again during the stop).
void RestoreDefaultStopSignals();

// Blocks (block true) or unblocks the stop signals for the calling thread.
// Threads started while they are blocked inherit that, so only the main
// thread ever runs the handler and has its waits cut short.
void BlockStopSignals(bool block);
