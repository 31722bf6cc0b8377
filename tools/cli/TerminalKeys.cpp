/*
 * Reads a terminal byte by byte on its own thread and passes the keys to callbacks, while other
 * threads can borrow the terminal or end the reading. Control runs through one state under a
 * mutex: a caller changes it and signals the wake event, which gets the reader out of its poll,
 * and the condition variable carries the answer back. Pause and Stop restore the saved mode only
 * after the reader has let go of the input or ended.
 */
#include "TerminalKeys.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct CTerminalKeys::Saved {
    termios mode;
};

namespace {

constexpr char kDel = 0x7F;
constexpr char kBs = 0x08;

// Raw input, output untouched (the STB's text and our messages keep their
// line ends). One byte is enough for a read to return.
termios RawInput(termios mode) {
    // Without ISIG and IXON, Ctrl-C and Ctrl-S arrive as plain bytes; without ICRNL, Enter stays
    // CR.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

} // namespace

CTerminalKeys::CTerminalKeys(int fd, SendFn send, std::function<void()> quit)
    : m_fd(fd), m_send(std::move(send)), m_quit(std::move(quit)) {}

CTerminalKeys::~CTerminalKeys() {
    Stop();
    delete m_saved;
}

bool CTerminalKeys::Start(std::string* error) {
    termios mode{};
    if (isatty(m_fd) == 0 || tcgetattr(m_fd, &mode) != 0) {
        *error = "--keys needs a terminal on standard input";
        return false;
    }
    if (!m_wake.Valid()) {
        *error = std::string("cannot read the keys: ") + std::strerror(errno);
        return false;
    }
    // Saved before SetRaw, which builds both modes from it. If SetRaw fails, the state is still
    // Idle, so Stop leaves the terminal alone.
    m_saved = new Saved{mode};
    if (!SetRaw(true)) {
        *error = std::string("cannot set the terminal for keys: ") + std::strerror(errno);
        return false;
    }
    m_state = State::Running;
    m_reader = std::thread([this] { Run(); });
    return true;
}

bool CTerminalKeys::SetRaw(bool raw) {
    const termios mode = raw ? RawInput(m_saved->mode) : m_saved->mode;
    // TCSANOW: keys typed before the change are kept, not thrown away.
    while (tcsetattr(m_fd, TCSANOW, &mode) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void CTerminalKeys::Pause() {
    std::unique_lock lock(m_mutex);
    if (m_state != State::Running) {
        return;
    }
    m_state = State::Pausing;
    m_wake.Signal();
    // The wait also ends on Stopping; then the mode is left for Stop to restore. Calling this from
    // send or quit would block forever, as both run on the reader.
    m_changed.wait(lock, [this] { return m_state != State::Pausing; });
    if (m_state == State::Paused) {
        (void)SetRaw(false);
    }
}

void CTerminalKeys::Resume() {
    std::lock_guard lock(m_mutex);
    if (m_state != State::Paused) {
        return;
    }
    (void)SetRaw(true);
    m_state = State::Running;
    m_changed.notify_all();
}

void CTerminalKeys::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Idle) {
            return;
        }
        m_state = State::Stopping;
        m_wake.Signal();
        m_changed.notify_all();
    }
    // Joined without the mutex, which the reader needs on its way out.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    (void)SetRaw(false);
    std::lock_guard lock(m_mutex);
    m_state = State::Idle;
}

void CTerminalKeys::Run() {
    char buffer[256];
    for (;;) {
        pollfd fds[2] = {{m_wake.Handle(), POLLIN, 0}, {m_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        // Looked at before the input, so that keys typed once a pause is asked for stay unread for
        // the prompt.
        if (fds[0].revents != 0) {
            // Cleared before the state is read: a signal that comes in between wakes the next
            // poll.
            m_wake.Clear();
            if (!WaitWhilePaused()) {
                return;
            }
            continue;
        }
        if (fds[1].revents == 0) {
            continue;
        }
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            break; // the terminal is gone: no more keys
        }
        Hand(buffer, static_cast<size_t>(n));
    }
    // The input ended; a Pause or Stop that comes later must not wait for us.
    std::lock_guard lock(m_mutex);
    if (m_state == State::Pausing || m_state == State::Running) {
        m_state = State::Stopping;
    }
    m_changed.notify_all();
}

bool CTerminalKeys::WaitWhilePaused() {
    std::unique_lock lock(m_mutex);
    if (m_state == State::Pausing) {
        m_state = State::Paused;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_state != State::Paused; });
    }
    return m_state == State::Running;
}

void CTerminalKeys::Hand(const char* bytes, size_t count) {
    std::string keys;
    for (size_t i = 0; i < count; ++i) {
        // Keys before the quit byte go out first: "ab", 0x1D, "c" gives send("ab"), quit,
        // send("c").
        if (bytes[i] == kQuitByte) {
            if (!keys.empty()) {
                m_send(keys.data(), keys.size());
                keys.clear();
            }
            m_quit();
            continue;
        }
        keys += bytes[i] == kDel ? kBs : bytes[i];
    }
    if (!keys.empty()) {
        m_send(keys.data(), keys.size());
    }
}
