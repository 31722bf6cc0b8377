#pragma once
// SIGINT and SIGTERM end the simulator in order: the handler only writes a byte
// into a pipe whose read end every wait of the simulator polls, so a wait wakes
// at once and the script unwinds (removing the --link symlink on the way).

// Installs the handlers (once) and ignores SIGPIPE, so that a reader that went
// away is seen as a failed write. Returns false when the pipe cannot be made.
bool InstallStopSignals();

// The read end of the pipe, or -1 before InstallStopSignals.
int StopSignalFd();

// True once SIGINT or SIGTERM has arrived.
bool StopRequested();
