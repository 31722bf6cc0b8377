#include "CliHarness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

} // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char cell[4];
    for (uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

// ---- TempHome ----

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvkova-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        m_root = pattern;
        std::filesystem::create_directories(Work());
        std::filesystem::create_directories(SettingsDir());
    }
}

TempHome::~TempHome() {
    std::error_code ec;
    if (!m_root.empty()) {
        std::filesystem::remove_all(m_root, ec);
    }
}

std::string TempHome::WriteWorkFile(const std::string& name, const Bytes& bytes) const {
    const std::string path = Work() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

void TempHome::WriteSettings(const int32_t indices[6]) const {
    Bytes file;
    for (int i = 0; i < 6; ++i) {
        const auto v = static_cast<uint32_t>(indices[i]);
        for (int shift = 0; shift < 32; shift += 8) {
            file.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    std::ofstream out(SettingsDir() + "/LCom.cfg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
}

void TempHome::LinkCom(unsigned n, const std::string& target) const {
    std::error_code ec;
    const std::string link = SettingsDir() + "/com" + std::to_string(n);
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(target, link, ec);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- PtyPeer ----

PtyPeer::PtyPeer(bool raw) {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name;
    if (raw) {
        // On Linux the master's termios calls reach the line itself: raw from the start.
        termios line{};
        tcgetattr(m_master, &line);
        cfmakeraw(&line);
        tcsetattr(m_master, TCSANOW, &line);
    }
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() {
    CloseMaster();
    if (m_slave >= 0) {
        close(m_slave);
    }
}

void PtyPeer::Send(const Bytes& bytes) {
    size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        pollfd out{m_master, POLLOUT, 0};
        if (poll(&out, 1, MsLeft(deadline)) <= 0) {
            return;
        }
    }
}

Bytes PtyPeer::Receive(size_t count, int timeoutMs) {
    Bytes got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && m_master >= 0) {
        uint8_t chunk[4096];
        const ssize_t n = read(m_master, chunk, std::min(sizeof chunk, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd in{m_master, POLLIN, 0};
        if (poll(&in, 1, MsLeft(deadline)) <= 0) {
            break;
        }
    }
    return got;
}

Bytes PtyPeer::ReceiveAvailable() {
    Bytes got;
    uint8_t chunk[4096];
    ssize_t n = 0;
    while (m_master >= 0 && (n = read(m_master, chunk, sizeof chunk)) > 0) {
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

void PtyPeer::CloseMaster() {
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

// ---- ChildProcess ----

ChildProcess::~ChildProcess() {
    if (Running()) {
        kill(m_pid, SIGKILL);
        WaitForExit(kWaitMs);
    }
    for (int fd : {m_pidFd, m_outFd, m_errFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir, const std::string& configHome, int stdinFd) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return false;
    }
    // Everything the child needs is prepared before fork.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
        if (chdir(workDir.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 ||
            dup2(err[1], 2) < 0) {
            _exit(127);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (m_pid < 0) {
        return false;
    }
    m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    fcntl(m_outFd, F_SETFL, O_NONBLOCK);
    fcntl(m_errFd, F_SETFL, O_NONBLOCK);
    return m_pidFd >= 0;
}

// Waits for output or the child's end, and takes what is there.
void ChildProcess::Pump(int timeoutMs) {
    pollfd fds[3] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    if (m_status) {
        fds[2].fd = -1;
    }
    poll(fds, 3, timeoutMs);
    for (auto [fd, text] : {std::pair{m_outFd, &m_out}, std::pair{m_errFd, &m_err}}) {
        char chunk[4096];
        ssize_t n = 0;
        while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) {
            text->append(chunk, static_cast<size_t>(n));
        }
    }
    if (!m_status && (fds[2].revents & POLLIN) != 0) {
        Reap();
    }
}

void ChildProcess::Reap() {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
}

bool ChildProcess::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (m_status) {
            Pump(0); // ended: what it wrote last is all that can still come
            return condition();
        }
        if (MsLeft(deadline) == 0) {
            return false;
        }
        Pump(std::min(MsLeft(deadline), 100));
    }
    return true;
}

bool ChildProcess::WaitForOut(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return m_out.find(text) != std::string::npos; }, timeoutMs);
}

bool ChildProcess::WaitForErr(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return m_err.find(text) != std::string::npos; }, timeoutMs);
}

std::optional<int> ChildProcess::WaitForExit(int timeoutMs) {
    WaitUntil([&] { return m_status.has_value(); }, timeoutMs);
    if (m_status) {
        Pump(0); // the last output, written just before the end
    }
    return m_status;
}

void ChildProcess::Signal(int signal) {
    if (Running()) {
        kill(m_pid, signal);
    }
}

std::string ChildProcess::Transcript() const {
    return "--- stdout ---\n" + m_out + "\n--- stderr ---\n" + m_err;
}

bool StartCli(ChildProcess& cli, const TempHome& home, const std::vector<std::string>& args,
              std::string* why, int stdinFd) {
    if (!cli.Start(DVKOVA_CLI_PATH, args, home.Work(), home.ConfigHome(), stdinFd)) {
        *why = "dvkova-cli did not start";
        return false;
    }
    if (!cli.WaitUntil(
            [&] { return cli.Err().find(" open at ") != std::string::npos || !cli.Running(); }) ||
        !cli.Running()) {
        *why = "dvkova-cli did not open its port\n" + cli.Transcript();
        return false;
    }
    return true;
}

uint16_t ArcCrc16(const Bytes& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

Bytes MakeLoaderImage(const std::vector<uint16_t>& bodySizes) {
    Bytes image{0x11, 0x03, 0xA1, 0xA2, 0xA3};
    uint8_t fill = 0;
    for (uint16_t size : bodySizes) {
        image.push_back(0x33);
        image.push_back(static_cast<uint8_t>(size >> 8));
        image.push_back(static_cast<uint8_t>(size & 0xFF));
        for (uint16_t i = 0; i < size; ++i) {
            image.push_back(fill);
            fill = static_cast<uint8_t>(fill * 7 + 13); // varied, with STX and ETX among them
        }
        image.push_back(0xEE); // trailer
        image.push_back(0xEF);
    }
    return image;
}
