/*
 * Starts a program with posix_spawn, gathers its output through pipes and records how it ended.
 * Start must succeed before the waits have anything to collect. Each wait goes through WaitUntil,
 * which alternates between testing a condition and calling Pump; Pump polls the pipes and the
 * pidfd, appends new text, cuts stdout into lines and reaps the child. The collected text, the
 * lines and m_status are the state the waits and queries share. Nothing is read in the background,
 * so the queries see only what an earlier pump took in.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/Deadline.h"

extern char** environ;

namespace {

// The test's environment with the options' variables set over it.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The "=" belongs to the match: an option named PATH replaces "PATH=/bin" but leaves
        // "PATH_X=1" alone.
        const bool replaced = std::any_of(options.env.begin(), options.env.end(), [&](auto& v) {
            return entry.rfind(v.first + "=", 0) == 0;
        });
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : options.env) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing nullptr ends the list, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What the child's side does before the program runs: its standard
// descriptors and its working directory.
void AddChildSetup(posix_spawn_file_actions_t* actions, const ChildOptions& options, int outFd,
                   int errFd) {
    if (options.stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(actions, options.stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // The copies made by dup2 stay open across exec, while the pipe's own descriptors are
    // O_CLOEXEC and vanish there.
    posix_spawn_file_actions_adddup2(actions, outFd, STDOUT_FILENO);
    if (errFd >= 0) {
        posix_spawn_file_actions_adddup2(actions, errFd, STDERR_FILENO);
    }
    // File actions run in the order they were added, so these closes come after the redirections
    // and undo them for the listed descriptors.
    for (int fd : options.closedFds) {
        posix_spawn_file_actions_addclose(actions, fd);
    }
    if (!options.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(actions, options.workDir.c_str());
    }
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// An exit(3) gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int ExitStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProcess::ChildProcess(ChildOptions options) {
    // Copied first, because options is moved from before the message needs the name.
    const std::string program = options.program;
    if (!Start(std::move(options))) {
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    Kill();
    for (int* fd : {&m_pidFd, &m_outFd, &m_errFd}) {
        CloseIfOpen(*fd);
    }
}

bool ChildProcess::Start(ChildOptions options) {
    m_options = std::move(options);
    int out[2];
    // Without captureStderr both ends stay -1, which AddChildSetup, CloseIfOpen and Pump each take
    // as "no descriptor".
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    if (m_options.captureStderr && pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    std::vector<std::string> argStore{m_options.program};
    argStore.insert(argStore.end(), m_options.args.begin(), m_options.args.end());
    std::vector<std::string> envStore = ChildEnvironment(m_options);
    const std::vector<char*> argv = Pointers(argStore);
    const std::vector<char*> envp = Pointers(envStore);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    AddChildSetup(&actions, m_options, out[1], err[1]);
    const int rc =
        posix_spawn(&m_pid, m_options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends: while one stays open, the pipes never report their end,
    // even after the child is gone.
    close(out[1]);
    CloseIfOpen(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (rc != 0) {
        // Keeps Running() false, so neither Kill nor Signal acts on a pid that was never started.
        m_pid = -1;
        return false;
    }
    // The pidfd lets one poll() wait for output and for the end together.
    m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    // ReadFrom reads until nothing is left, which would block on an open but empty pipe without
    // O_NONBLOCK.
    fcntl(m_outFd, F_SETFL, O_NONBLOCK);
    if (m_errFd >= 0) {
        fcntl(m_errFd, F_SETFL, O_NONBLOCK);
    }
    return m_pidFd >= 0;
}

int ChildProcess::Timeout(int timeoutMs) const {
    return timeoutMs == kPatience ? m_options.patienceMs : timeoutMs;
}

// Waits for output or the child's end, and takes what is there.
void ChildProcess::Pump(int timeoutMs) {
    pollfd fds[3] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    // A pidfd stays readable once the child has ended and would wake every later poll() at once;
    // poll() skips negative descriptors.
    if (m_status) {
        fds[2].fd = -1;
    }
    poll(fds, 3, timeoutMs);
    ReadFrom(m_outFd, m_out);
    ReadFrom(m_errFd, m_err);
    // Only lines ended by a newline count. From "ab\ncd" the line "ab" is stored and m_lineStart
    // becomes 3; "cd" waits in m_out for its newline.
    for (size_t end = m_out.find('\n', m_lineStart); end != std::string::npos;
         end = m_out.find('\n', m_lineStart)) {
        m_lines.push_back(m_out.substr(m_lineStart, end - m_lineStart));
        m_lineStart = end + 1;
    }
    if (!m_status && (fds[2].revents & POLLIN) != 0) {
        Reap();
    }
}

// Everything fd holds now; at the end of the output fd is closed, so no
// later poll() wakes for it again.
void ChildProcess::ReadFrom(int& fd, std::string& text) {
    char chunk[4096];
    // Zero means the end of the output. An empty pipe gives -1 and stays open; a descriptor
    // already closed skips the loop, and closing it again does nothing.
    ssize_t n = 0;
    while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    if (n == 0) {
        CloseIfOpen(fd);
    }
}

void ChildProcess::Reap() {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = ExitStatus(status);
    }
}

void ChildProcess::Kill() {
    if (Running()) {
        // SIGKILL cannot be caught, so the blocking waitpid that follows just collects the status
        // and leaves no zombie.
        kill(m_pid, SIGKILL);
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid) {
            m_status = ExitStatus(status);
        }
    }
}

// The condition is tested before the time-out, so text already collected satisfies even a wait of
// 0 ms.
bool ChildProcess::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const Deadline deadline(std::chrono::milliseconds(Timeout(timeoutMs)));
    while (!condition()) {
        if (m_status) {
            Pump(0); // ended: what it wrote last is all that can still come
            return condition();
        }
        if (deadline.Passed()) {
            return false;
        }
        // The cap of 100 ms has the condition tested again regularly, even if it depends on
        // something that does not wake this poll().
        Pump(std::min(deadline.MsLeft(), 100));
    }
    return true;
}

bool ChildProcess::WaitForOut(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return m_out.find(text) != std::string::npos; }, timeoutMs);
}

bool ChildProcess::WaitForErr(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return m_err.find(text) != std::string::npos; }, timeoutMs);
}

// Lines passed over are used up: with "a", "b1", "c" collected, the prefix "b" returns "b1" and
// leaves m_nextLine at 2, so a later call no longer finds "a".
std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
    std::optional<std::string> found;
    WaitUntil(
        [&] {
            while (m_nextLine < m_lines.size()) {
                const std::string& line = m_lines[m_nextLine++];
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            // Stops the wait early with found still empty.
            return m_outFd < 0; // the output has ended
        },
        timeoutMs);
    return found;
}

std::optional<int> ChildProcess::WaitForExit(int timeoutMs, IfStillRunning ifRunning) {
    WaitUntil([&] { return m_status.has_value(); }, timeoutMs);
    if (m_status) {
        Pump(0); // the last output, written just before the end
        return m_status;
    }
    if (ifRunning == IfStillRunning::Kill) {
        Kill();
    }
    // Also empty after a kill; the status Kill recorded is returned by the next call.
    return std::nullopt;
}

void ChildProcess::CloseOut() {
    CloseIfOpen(m_outFd);
}

void ChildProcess::Signal(int signal) {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (Running()) {
        kill(m_pid, signal);
    }
}

bool ChildProcess::HasLine(const std::string& line) const {
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

bool ChildProcess::HasLineStarting(const std::string& prefix) const {
    return CountLinesStarting(prefix) > 0;
}

int ChildProcess::CountLinesStarting(const std::string& prefix) const {
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [&](auto& line) { return line.rfind(prefix, 0) == 0; }));
}

std::string ChildProcess::Transcript() const {
    return "--- stdout ---\n" + m_out + "\n--- stderr ---\n" +
           (m_options.captureStderr ? m_err : std::string("(the test's own)"));
}
