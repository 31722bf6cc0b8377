#include "CliSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <unistd.h>

namespace {

int g_stopFd = -1; // the one global: a signal handler has nothing else to reach

extern "C" void OnStopSignal(int /*signal*/) {
    const int saved = errno;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(g_stopFd, &one, sizeof one);
    errno = saved;
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

bool InstallStopSignals(const CWakeEvent& stop) {
    if (!stop.Valid()) {
        errno = EBADF;
        return false;
    }
    g_stopFd = stop.Handle();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0 ||
        sigaction(SIGHUP, &action, nullptr) != 0 || sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        return false;
    }
    return true;
}

void RestoreDefaultStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // A session that hangs up often sends SIGHUP twice (the terminal, then
    // the shell passing it on to its jobs); the second must not cut the stop
    // short and leave the device flagged exclusive.
    std::signal(SIGHUP, SIG_IGN);
}

void BlockStopSignals(bool block) {
    const sigset_t set = StopSet();
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
