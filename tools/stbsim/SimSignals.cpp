#include "SimSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A signal handler can reach nothing but globals; these two are all it touches.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
    const int saved = errno;
    g_stop = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool InstallStopSignals() {
    if (g_pipe[0] >= 0) {
        return true;
    }
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked call returns EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int StopSignalFd() {
    return g_pipe[0];
}

bool StopRequested() {
    return g_stop != 0;
}
