/*
 * Gives the serial tests a raw pseudo-terminal and temporary directories that clean up after
 * themselves. The master is non-blocking, so reading and writing it are loops that try, then poll
 * briefly and try again. Queued and WaitQueued look at the bytes waiting on a descriptor without
 * taking them. The settings directory works by changing an environment variable of the whole
 * process, so it must outlive the code that reads it.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

PtyPair::PtyPair() {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // Both at -1 make Ok() false and leave the destructor nothing to close.
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name;
    termios raw{};
    // On Linux, settings made through the master act on the slave's line, so its echo and newline
    // translation go off before the port opens it.
    tcgetattr(m_master, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_master, TCSANOW, &raw);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (m_slave >= 0) {
        close(m_slave);
    }
}

void PtyPair::WriteMaster(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("write to the pty master failed");
        } else {
            // The pty is full or a signal came in; wait up to 100 ms for room and carry on from
            // done.
            pollfd pfd{m_master, POLLOUT, 0};
            poll(&pfd, 1, 100);
        }
    }
}

std::vector<uint8_t> PtyPair::ReadMaster(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        uint8_t buf[4096];
        // Never asks for more than is missing, so later bytes stay for the next call: for 5000
        // bytes it asks for 4096 first, then at most 904.
        const size_t want = std::min(sizeof buf, count - got.size());
        const ssize_t n = read(m_master, buf, want);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
        } else {
            pollfd pfd{m_master, POLLIN, 0};
            poll(&pfd, 1, 20);
        }
    }
    return got;
}

void PtyPair::CloseMaster() {
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

// A failed query gives -1, which WaitQueued takes as too few bytes, so it waits on until its
// deadline.
int Queued(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

bool WaitQueued(int fd, int count, std::chrono::milliseconds timeout) {
    // The pty hands bytes to the other side from a kernel worker, so they
    // show up a moment after the write.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Queued(fd) < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dvkova-serial-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

TempSettingsDir::TempSettingsDir() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME"); old != nullptr) {
        m_hadOld = true;
        // Copied before setenv, which may invalidate the pointer from getenv.
        m_old = old;
    }
    setenv("XDG_CONFIG_HOME", m_temp.Path().c_str(), 1);
    m_settings = m_temp.Path() + "/dvkova";
    std::filesystem::create_directories(m_settings);
}

// This body runs before m_temp is destroyed, so the variable is restored before its directory
// goes. A variable that was unset is unset again, not left empty.
TempSettingsDir::~TempSettingsDir() {
    if (m_hadOld) {
        setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

void TempSettingsDir::Link(const std::string& name, const std::string& target) const {
    std::filesystem::create_symlink(target, m_settings + "/" + name);
}
