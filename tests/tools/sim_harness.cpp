/*
 * Runs the simulator as a child process and plays the PC on its pseudo-terminal. SimProcess
 * captures the child's stdout through a pipe; WaitForLine and Wait both read it through ReadLine,
 * which records each line, so the line queries see only what those calls have consumed. ScriptedPc
 * separates console text from request frames on the terminal and writes the replies. Calls that
 * take a time-out turn it into one deadline and pass on what is left of it.
 */
#include "sim_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll would take a negative time-out as waiting forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dvkova-stbsim-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal there instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(m_path, ignored);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps the child from inheriting the pipe's own descriptors; the copy that dup2
    // makes on stdout does stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> all = {DVKOVA_STBSIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must be complete before this loop and outlive
    // the spawn.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, DVKOVA_STBSIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or ReadLine would never see the end of the output after
    // the child exits.
    close(fds[1]);
    m_out = fds[0];
    if (rc != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " DVKOVA_STBSIM_PATH);
    }
}

SimProcess::~SimProcess() {
    // Once Wait has reaped the child its pid may belong to another process, so it is signalled
    // only before that. The waitpid leaves no zombie behind.
    if (m_pid > 0 && !m_exited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

std::optional<std::string> SimProcess::ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered text is searched before polling, so a line already received is returned even
        // with no time left. If a read brings "a\nb", "a" is returned and "b" waits for its
        // newline.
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
        // Lines that do not match are passed over but stay in m_lines for later queries.
        std::optional<std::string> line = ReadLine(MsLeft(deadline));
        if (!line || line->rfind(prefix, 0) == 0) {
            return line;
        }
    }
}

int SimProcess::Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The output is drained first, because a child blocked on a full pipe could not exit.
    while (ReadLine(MsLeft(deadline))) {
    }
    while (!m_exited) {
        int status = 0;
        // WNOHANG returns at once, so the deadline is checked between attempts.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            // Death by a signal is reported as the shell does: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (MsLeft(deadline) == 0) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reached when an earlier call has already reaped the child; its status is not stored.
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

bool SimProcess::HasLineStarting(const std::string& prefix) const {
    for (const auto& l : m_lines) {
        if (l.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string SimProcess::Output() const {
    std::string all;
    for (const auto& l : m_lines) {
        all += l + "\n";
    }
    return all;
}

ScriptedPc::ScriptedPc(const std::string& path)
    : ScriptedPc(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

ScriptedPc::ScriptedPc(int fd) : m_fd(fd) {
    termios tio{};
    if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio); // TCSANOW: keep what the STB sent already
    }
}

ScriptedPc::~ScriptedPc() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool ScriptedPc::ReadByte(uint8_t* byte, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Reading comes before polling, so a waiting byte is taken even when the time left is 0.
        const ssize_t n = read(m_fd, byte, 1);
        if (n == 1) {
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        pollfd fd{m_fd, POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) <= 0) {
            return false;
        }
    }
}

Bytes ScriptedPc::ReadFrame(int timeoutMs) {
    // One deadline covers the text and the frame, so a steady trickle of console bytes cannot
    // prolong the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t byte = 0;
    do {
        if (!ReadByte(&byte, MsLeft(deadline))) {
            return {};
        }
        if (byte != 0x02) {
            m_text += static_cast<char>(byte);
        }
    } while (byte != 0x02);
    Bytes frame = {byte};
    if (!ReadByte(&byte, MsLeft(deadline))) {
        return {};
    }
    frame.push_back(byte);
    const size_t length = byte == 0x02 ? 9 : 3;
    while (frame.size() < length) {
        if (!ReadByte(&byte, MsLeft(deadline))) {
            return {};
        }
        frame.push_back(byte);
    }
    return frame;
}

void ScriptedPc::Write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; done marks where the next one continues.
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // No room yet, or an interrupted call: wait up to a second for space, then try the
            // write again whatever poll returned.
            pollfd fd{m_fd, POLLOUT, 0};
            poll(&fd, 1, 1000);
        }
    }
}
