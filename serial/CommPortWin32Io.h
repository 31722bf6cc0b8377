#pragma once
// The Windows port's overlapped I/O state, shared by CommPortWin32.cpp and
// CommPortWin32Io.cpp.
//
// Wine cannot wait for comm events on a pty (WaitCommEvent fails), so the
// port learns of input by keeping one overlapped one-byte read outstanding
// (the look-ahead): its event is what WaitForInput waits on, and the byte it
// took is handed out first by the next Read. Every OVERLAPPED lives as long
// as the port, so an operation that a cancel did not end in time can never
// complete into freed memory.

#include <windows.h>

#include <cstdint>

#include "CommPort.h"

struct CCommPort::IoState {
    IoState();
    ~IoState();
    IoState(const IoState&) = delete;
    IoState& operator=(const IoState&) = delete;

    // What became of the look-ahead read.
    enum class Lookahead { Pending, Byte, Failed };
    // Harvests the outstanding look-ahead read, or, when none is outstanding
    // and no byte waits, starts one if start is true (else reports Pending).
    // *error then holds why it failed.
    Lookahead PollLookahead(HANDLE handle, bool start, DWORD* error);

    OVERLAPPED lookaheadOv{};
    HANDLE lookaheadEvent = nullptr;
    bool lookaheadPending = false; // started, not yet harvested
    bool haveByte = false;         // byte was received and not yet read
    uint8_t byte = 0;

    OVERLAPPED readOv{}; // Read's own, for what the driver has queued
    HANDLE readEvent = nullptr;

    OVERLAPPED writeOv{};
    HANDLE writeEvent = nullptr;
};

// How long a cancelled operation may take to end before the port gives up
// on it (it then ends when the handle closes).
constexpr DWORD kCancelGraceMs = 2000;

// Cancels ov's operation on handle and waits, bounded, for it to end.
// True when it ended; bytes then holds what it transferred.
bool CancelAndHarvest(HANDLE handle, OVERLAPPED* ov, DWORD* bytes);

// Windows's text for a system error code: "The system cannot find the file
// specified" (no trailing period or line end); "error N" when it has none.
std::string SystemMessage(DWORD error);
