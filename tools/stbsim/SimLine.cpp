/*
 * Moves bytes over one non-blocking descriptor, either a pseudo-terminal master or a tty. Reads
 * and writes try the system call first and wait in WaitFd only when the kernel has nothing to give
 * or no room, so a stop is noticed while waiting. Write sends everything at once or, with a pace
 * set, one byte at a time against m_nextByte. Bytes are added to the optional records as the
 * kernel takes or delivers them. Opening either kind of line closes the previous one first, while
 * the records, pace and stop descriptor survive.
 */
#include "SimLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "link/platform/WriteAll.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it has to run before any clean-up such as Close, whose own calls may overwrite
// it.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool MakeRaw(int fd, speed_t speed, bool setSpeed) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a missing carrier does not matter; CREAD enables
    // the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN at 1 an empty queue makes a non-blocking read fail with EAGAIN. With 0 it could
    // return 0 instead, which ReadSome takes for a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (setSpeed && cfsetspeed(&tio, speed) != 0) {
        return false;
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SpeedConstant(int baud, speed_t* speed) {
    static const struct {
        int baud;
        speed_t constant;
    } kSpeeds[] = {{110, B110},       {300, B300},      {600, B600},       {1200, B1200},
                   {2400, B2400},     {4800, B4800},    {9600, B9600},     {19200, B19200},
                   {38400, B38400},   {57600, B57600},  {115200, B115200}, {230400, B230400},
                   {460800, B460800}, {921600, B921600}};
    for (const auto& entry : kSpeeds) {
        if (entry.baud == baud) {
            *speed = entry.constant;
            return true;
        }
    }
    return false;
}

} // namespace

// Close leaves the record files open on purpose, so they are closed here.
SimLine::~SimLine() {
    Close();
    if (m_receivedFd >= 0) {
        close(m_receivedFd);
    }
    if (m_sentFd >= 0) {
        close(m_sentFd);
    }
}

namespace {

int OpenRecord(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = ErrnoText("opening " + path);
    }
    return fd;
}

// Straight to the file, no user-space buffer: the record is complete the
// moment the bytes have passed the line, even if the run is killed. A write
// that fails closes the record and says why in *error.
void AppendRecord(int* fd, const std::string& path, std::string* error, const uint8_t* data,
                  size_t count) {
    // A descriptor of -1 means no record was asked for or it has already failed. Both are passed
    // over silently, so *error keeps the first failure and the line itself goes on working.
    if (*fd >= 0 && !WriteAll(*fd, data, count)) {
        *error = ErrnoText("writing " + path);
        close(*fd);
        *fd = -1;
    }
}

} // namespace

bool SimLine::RecordSentBytes(const std::string& path, std::string* error) {
    if (m_sentFd >= 0) {
        close(m_sentFd);
    }
    m_sentFd = OpenRecord(path, error);
    m_sentPath = path;
    // A new record starts with a clean error; a failure to open it is told through the caller's
    // error instead.
    m_sentError.clear();
    return m_sentFd >= 0;
}

bool SimLine::RecordReceivedBytes(const std::string& path, std::string* error) {
    if (m_receivedFd >= 0) {
        close(m_receivedFd);
    }
    m_receivedFd = OpenRecord(path, error);
    m_receivedPath = path;
    m_receivedError.clear();
    return m_receivedFd >= 0;
}

void SimLine::RecordSent(const uint8_t* data, size_t count) {
    AppendRecord(&m_sentFd, m_sentPath, &m_sentError, data, count);
}

void SimLine::RecordReceived(const uint8_t* data, size_t count) {
    AppendRecord(&m_receivedFd, m_receivedPath, &m_receivedError, data, count);
}

// One read of at most 64 bytes is dropped; anything beyond that stays queued for the next reader.
LineResult SimLine::WaitForPc(int timeoutMs) {
    uint8_t buffer[64];
    size_t got = 0;
    const LineResult result = ReadSome(buffer, sizeof buffer, &got, timeoutMs);
    if (result == LineResult::TimedOut) {
        m_error = "the PC sent nothing within " + std::to_string(timeoutMs) + " ms";
    }
    return result;
}

LineResult SimLine::WaitForOpen(int timeoutMs) {
    // Our own hold on the slave would keep the hang-up from ever showing, and the wait would end
    // at once with nobody there.
    if (m_slaveFd >= 0) {
        close(m_slaveFd);
        m_slaveFd = -1;
    }
    // While nobody holds the slave, the master reports a hang-up; there is no
    // event for the opening itself, so look a few times a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // POLLHUP is reported whether asked for or not, and the zero time-out makes this a glance
        // rather than a wait. The glance comes before the deadline check, so even a time-out of 0
        // looks once.
        pollfd master{m_fd, POLLIN, 0};
        poll(&master, 1, 0);
        if ((master.revents & POLLHUP) == 0) {
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            m_error =
                "nothing opened " + m_slaveName + " within " + std::to_string(timeoutMs) + " ms";
            return LineResult::TimedOut;
        }
        const LineResult paused = Pause(100);
        if (paused != LineResult::Ok) {
            return paused;
        }
    }
    return Pause(500);
}

bool SimLine::OpenPty(std::string* error) {
    Close();
    m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = ErrnoText("posix_openpt");
        return false;
    }
    // The slave stays locked until unlockpt, so this must come before it is opened below.
    if (grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
        *error = ErrnoText("grantpt/unlockpt");
        Close();
        return false;
    }
    char name[PATH_MAX];
    if (ptsname_r(m_fd, name, sizeof name) != 0) {
        *error = ErrnoText("ptsname");
        Close();
        return false;
    }
    m_slaveName = name;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    m_slaveFd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The slave must be raw before the first byte goes out: a cooked slave
    // would echo the STB's frames back into the master.
    if (m_slaveFd < 0 || !MakeRaw(m_slaveFd, B115200, false) || !MakeRaw(m_fd, B115200, false)) {
        *error = ErrnoText("setting up " + m_slaveName);
        Close();
        return false;
    }
    return true;
}

bool SimLine::MakeLink(const std::string& linkPath, std::string* error) {
    struct stat info {};
    // lstat looks at the link itself. A dangling link left by an earlier run would look absent to
    // stat, and symlink would then fail because the name is taken.
    if (lstat(linkPath.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            *error = linkPath + " exists and is not a symbolic link";
            return false;
        }
        if (unlink(linkPath.c_str()) != 0) {
            *error = ErrnoText("removing " + linkPath);
            return false;
        }
    }
    if (symlink(m_slaveName.c_str(), linkPath.c_str()) != 0) {
        *error = ErrnoText("symlink " + linkPath);
        return false;
    }
    // Remembered only once the link exists, so Close never tries to remove one that was not made.
    m_linkPath = linkPath;
    return true;
}

bool SimLine::Replug(std::string* error) {
    // Copied first because Close clears m_linkPath. The new pair may get another slave name, so
    // the link has to be made afresh.
    const std::string link = m_linkPath;
    Close(); // the link goes with the line, as a udev name goes with its adapter
    return OpenPty(error) && (link.empty() || MakeLink(link, error));
}

bool SimLine::OpenDevice(const std::string& path, int baud, std::string* error) {
    Close();
    speed_t speed = B0;
    // Speed 0 skips the table and later tells MakeRaw to leave the speed alone. An unknown speed
    // is refused before the device is opened.
    if (baud != 0 && !SpeedConstant(baud, &speed)) {
        *error = "not a standard speed: " + std::to_string(baud);
        return false;
    }
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = ErrnoText("opening " + path);
        return false;
    }
    if (!MakeRaw(m_fd, speed, baud != 0)) {
        *error = ErrnoText("configuring " + path);
        Close();
        return false;
    }
    return true;
}

void SimLine::SetPace(int baud) {
    // Ten bits per byte in nanoseconds: 9600 baud gives 10,000,000,000 / 9600 = 1,041,666 ns
    // between bytes, rounded down. Zero or a negative baud turns pacing off.
    m_byteTime =
        baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / baud) : std::chrono::nanoseconds(0);
}

void SimLine::Close() {
    if (!m_linkPath.empty()) {
        // Remove the link only while it is still ours.
        char target[PATH_MAX];
        // readlink adds no terminating zero, so the target is built from the returned length. If
        // something else has since pointed the link elsewhere, the names differ and the link is
        // left in place.
        const ssize_t n = readlink(m_linkPath.c_str(), target, sizeof target - 1);
        if (n >= 0 && m_slaveName == std::string(target, static_cast<size_t>(n))) {
            unlink(m_linkPath.c_str());
        }
        m_linkPath.clear();
    }
    if (m_slaveFd >= 0) {
        close(m_slaveFd);
        m_slaveFd = -1;
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

int SimLine::WaitFd(short events, std::chrono::nanoseconds timeout) {
    // The deadline is fixed once, so signals that interrupt the wait do not lengthen it.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd fds[2] = {{m_fd, events, 0}, {m_stopFd, POLLIN, 0}};
        const nfds_t count = m_stopFd >= 0 ? 2 : 1;
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        // ppoll rejects a negative time-out, so a deadline already passed becomes a plain look at
        // the descriptors.
        if (left.count() < 0) {
            left = std::chrono::nanoseconds(0);
        }
        const timespec ts{static_cast<time_t>(left.count() / 1'000'000'000),
                          static_cast<long>(left.count() % 1'000'000'000)};
        const int n = ppoll(fds, count, &ts, nullptr);
        if (n < 0 && errno == EINTR) {
            continue; // the stop pipe is readable by now if it was a stop
        }
        if (n < 0) {
            return -2;
        }
        // The stop pipe is checked before the line, so a stop wins even when data is ready too.
        if (count == 2 && fds[1].revents != 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        // Also reached when only a hang-up or error is flagged; the caller's next read or write
        // finds out which.
        return 1;
    }
}

LineResult SimLine::Fail(const std::string& what) {
    m_error = what;
    return LineResult::Closed;
}

LineResult SimLine::Write(const uint8_t* data, size_t count) {
    if (m_fd < 0) {
        return Fail("line not open");
    }
    return m_byteTime.count() > 0 ? PacedWrite(data, count) : WriteNow(data, count);
}

LineResult SimLine::PacedWrite(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const auto now = Clock::now();
        // m_nextByte outlives the call, so the first byte of one Write keeps its distance from the
        // last byte of the previous one.
        if (m_nextByte > now && SleepUntil(m_nextByte) == LineResult::Stopped) {
            return LineResult::Stopped;
        }
        // Taking the later of the two moments means lost time is never made up: after an idle
        // spell, or a late wake-up, the next byte is a full byte time from now instead of
        // following in a burst.
        m_nextByte = std::max(Clock::now(), m_nextByte) + m_byteTime;
        const LineResult result = WriteNow(data + i, 1);
        if (result != LineResult::Ok) {
            return result;
        }
    }
    return LineResult::Ok;
}

LineResult SimLine::WriteNow(const uint8_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(m_fd, data + done, count - done);
        if (n > 0) {
            // Only what the kernel accepted is recorded. If 60 of 100 bytes go, those 60 are
            // recorded and the next round offers the remaining 40.
            RecordSent(data + done, static_cast<size_t>(n));
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return Fail(ErrnoText("write"));
        }
        // Each wait gets the full time-out again, so it limits how long the line may stall, not
        // how long the whole write takes.
        const int wait = WaitFd(POLLOUT, std::chrono::milliseconds(m_writeTimeoutMs));
        if (wait == -1) {
            return LineResult::Stopped;
        }
        if (wait == 0) {
            m_error = "the PC side took no bytes for " + std::to_string(m_writeTimeoutMs) + " ms";
            return LineResult::TimedOut;
        }
        if (wait < 0) {
            return Fail(ErrnoText("poll"));
        }
    }
    return LineResult::Ok;
}

LineResult SimLine::ReadSome(uint8_t* out, size_t max, size_t* got, int timeoutMs) {
    *got = 0;
    if (m_fd < 0) {
        return Fail("line not open");
    }
    for (;;) {
        // Reading before waiting means queued bytes are returned even with a time-out of 0.
        const ssize_t n = read(m_fd, out, max);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            RecordReceived(out, *got);
            return LineResult::Ok;
        }
        if (n == 0) {
            return Fail("the device hung up");
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            return Fail(ErrnoText("read"));
        }
        const int wait = WaitFd(POLLIN, std::chrono::milliseconds(timeoutMs));
        if (wait == -1) {
            return LineResult::Stopped;
        }
        if (wait == 0) {
            m_error = "no byte within " + std::to_string(timeoutMs) + " ms";
            return LineResult::TimedOut;
        }
        if (wait < 0) {
            return Fail(ErrnoText("poll"));
        }
        // Readable (or hung up): the next read says which.
    }
}

// The time-out applies to each gap, not to the whole read: with idleMs 1000, four bytes arriving
// 900 ms apart are all accepted although they take longer than a second. A count of 0 returns Ok
// without touching the line.
LineResult SimLine::ReadExact(uint8_t* out, size_t count, int idleMs, size_t* got) {
    size_t done = 0;
    LineResult result = LineResult::Ok;
    while (done < count) {
        size_t n = 0;
        result = ReadSome(out + done, count - done, &n, idleMs);
        if (result != LineResult::Ok) {
            break;
        }
        done += n;
    }
    // Set on failure as well, so the caller can tell how much of out is filled.
    if (got != nullptr) {
        *got = done;
    }
    // Replaces ReadSome's message, which knows only its own wait and not how far the whole read
    // had come.
    if (result == LineResult::TimedOut) {
        m_error = "got " + std::to_string(done) + " of " + std::to_string(count) +
                  " bytes, then nothing for " + std::to_string(idleMs) + " ms";
    }
    return result;
}

// Relies on the descriptor being non-blocking: the loop ends when the queue is empty. An error or
// hang-up ends it too, without being reported here. Discarded bytes still go into the record.
size_t SimLine::Drain() {
    size_t total = 0;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            RecordReceived(buffer, static_cast<size_t>(n));
            total += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return total;
    }
}

LineResult SimLine::Pause(int ms) {
    return SleepUntil(Clock::now() + std::chrono::milliseconds(ms));
}

LineResult SimLine::SleepUntil(std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
        // A moment already past returns Ok without looking at the stop pipe.
        if (left.count() <= 0) {
            return LineResult::Ok;
        }
        pollfd fd{m_stopFd, POLLIN, 0};
        const timespec ts{static_cast<time_t>(left.count() / 1'000'000'000),
                          static_cast<long>(left.count() % 1'000'000'000)};
        // With no stop descriptor the count is 0 and ppoll is a plain sleep. A time-out or an
        // interrupting signal goes round again, where the remaining time is worked out afresh.
        if (ppoll(&fd, m_stopFd >= 0 ? 1 : 0, &ts, nullptr) > 0) {
            return LineResult::Stopped;
        }
    }
}
