#include "CliSignals.h"

#include <atomic>
#include <cerrno>
#include <windows.h>

namespace {

std::atomic<HANDLE> g_stop{nullptr}; // the handler runs on a thread the system starts

BOOL WINAPI OnConsoleControl(DWORD control) {
    switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (HANDLE stop = g_stop.load(); stop != nullptr) {
            SetEvent(stop);
            // Closing the window ends the process once the handler returns:
            // give the main thread the few seconds Windows allows to close the port.
            if (control == CTRL_CLOSE_EVENT) {
                Sleep(4000);
            }
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

bool InstallStopSignals(const CWakeEvent& stop) {
    if (!stop.Valid()) {
        errno = EBADF;
        return false;
    }
    g_stop.store(stop.Handle());
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

void RestoreDefaultStopSignals() {
    // The default handler ends the process: a second Ctrl-C during a stop that hangs.
    (void)SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

void BlockStopSignals(bool /*block*/) {}
