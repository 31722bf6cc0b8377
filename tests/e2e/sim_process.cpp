/*
 * Runs the simulator as a child process and turns its stdout, read through a pipe, into lines.
 * ReadLine gathers bytes in m_pending, cuts whole lines from them and keeps each in m_lines.
 * HasLine, CountLinesStarting and Output look only there, so they see just what WaitForLine or
 * Wait has already read. Wait or Kill reaps the child once, and m_reaped records it.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait without end, so a passed deadline counts as 0, which
    // still lets poll look once.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on stdout loses close-on-exec, so it lives on in the simulator while the original
    // pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> all = {DVKOVA_STBSIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, DVKOVA_STBSIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, read would never report the end of the output.
    close(fds[1]);
    m_out = fds[0];
    if (rc != 0) {
        m_pid = -1;
        // A constructor that throws gets no destructor call, so the pipe is closed here.
        close(m_out);
        throw std::runtime_error("cannot start " DVKOVA_STBSIM_PATH);
    }
}

SimProcess::~SimProcess() {
    Kill();
    if (m_out >= 0) {
        close(m_out);
    }
}

void SimProcess::Kill() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        // Once reaped, the pid may pass to another process; the flag keeps a later Kill from
        // signalling it.
        m_reaped = true;
    }
}

std::optional<std::string> SimProcess::ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read may bring several lines, so those already held are handed out before the pipe
        // is polled.
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            m_lines.push_back(line);
            return line;
        }
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt; // end of output
        }
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> SimProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::optional<std::string> line = ReadLine(MsLeft(deadline));
        if (!line || line->rfind(prefix, 0) == 0) {
            return line;
        }
    }
}

int SimProcess::Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Draining comes first: a child blocked on a full pipe could not exit.
    while (ReadLine(MsLeft(deadline))) {
    }
    while (!m_reaped) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            // An exit with 3 gives 3; death by signal 15 gives 128 + 15 = 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (MsLeft(deadline) == 0) {
            Kill();
            return -1;
        }
        // The output has ended, so the process is on its way out.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

bool SimProcess::HasLine(const std::string& line) const {
    for (const auto& l : m_lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

int SimProcess::CountLinesStarting(const std::string& prefix) const {
    int count = 0;
    for (const auto& l : m_lines) {
        count += l.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

std::string SimProcess::Output() const {
    std::string all;
    for (const auto& l : m_lines) {
        all += l + "\n";
    }
    return all;
}

int RunSimulator(const std::vector<std::string>& args, std::string* output) {
    SimProcess sim(args);
    const int status = sim.Wait(30000);
    *output = sim.Output();
    return status;
}
