#include "DeviceWatch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A link chain longer than this is a loop, or nothing a device hides behind.
constexpr int kMaxHops = 8;
// Each entry is the caller's descriptor and inotify's own.
constexpr size_t kMaxWakeFds = 7;

// Created or renamed into place, or new owner or mode; or the directory itself went.
constexpr uint32_t kMask =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool IsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

// The directory and name of each hop from path to what it finally names:
// the path itself, then the target of each link on the way.
std::vector<std::pair<fs::path, std::string>> Hops(const std::string& path) {
    std::vector<std::pair<fs::path, std::string>> hops;
    std::error_code ec;
    fs::path at = fs::absolute(path, ec).lexically_normal();
    for (int i = 0; i < kMaxHops && !ec && at.has_filename(); ++i) {
        hops.emplace_back(at.parent_path(), at.filename().string());
        if (!fs::is_symlink(fs::symlink_status(at, ec))) {
            break;
        }
        const fs::path target = fs::read_symlink(at, ec);
        at = (target.is_relative() ? at.parent_path() / target : target).lexically_normal();
    }
    return hops;
}

std::optional<int> PollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

} // namespace

CDeviceWatch::~CDeviceWatch() {
    Clear();
}

bool CDeviceWatch::WatchPaths(const std::vector<std::string>& paths) {
    if (m_fd < 0) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            m_problem = std::string("inotify: ") + std::strerror(errno);
            return false;
        }
    }
    std::vector<Watched> before = std::move(m_watched);
    m_watched.clear();
    bool any = false;
    for (const std::string& path : paths) {
        for (const auto& [dir, name] : Hops(path)) {
            any = AddName(dir.string(), name) || any;
        }
    }
    // Directories no longer on the way stop queueing events.
    for (const Watched& old : before) {
        const bool kept = std::any_of(m_watched.begin(), m_watched.end(),
                                      [&](const Watched& w) { return w.wd == old.wd; });
        if (!kept) {
            (void)inotify_rm_watch(m_fd, old.wd);
        }
    }
    if (any) {
        m_problem.clear();
    }
    return any;
}

bool CDeviceWatch::AddName(const std::string& dir, const std::string& name) {
    fs::path at = dir;
    std::string leadsOn = name;
    // Up to the nearest directory that exists, watching it for the name that leads down.
    while (!IsDirectory(at)) {
        if (!at.has_relative_path()) {
            return false;
        }
        leadsOn = at.filename().string();
        at = at.parent_path();
    }
    const int wd = inotify_add_watch(m_fd, at.c_str(), kMask);
    if (wd < 0) {
        m_problem = "inotify: cannot watch " + at.string() + ": " + std::strerror(errno);
        return false;
    }
    auto same = std::find_if(m_watched.begin(), m_watched.end(),
                             [wd](const Watched& w) { return w.wd == wd; });
    if (same == m_watched.end()) {
        m_watched.push_back(Watched{wd, at.string(), {leadsOn}});
    } else if (std::find(same->names.begin(), same->names.end(), leadsOn) == same->names.end()) {
        same->names.push_back(leadsOn);
    }
    return true;
}

// Closing the instance ends every watch and drops what was queued.
void CDeviceWatch::Clear() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_watched.clear();
}

CDeviceWatch::Woke CDeviceWatch::Wait(int timeoutMs, std::initializer_list<int> wakeFds) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeoutMs >= 0) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    pollfd fds[kMaxWakeFds + 1] = {{m_fd, POLLIN, 0}};
    nfds_t count = 1;
    for (int fd : wakeFds) {
        if (fd >= 0 && count <= kMaxWakeFds) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    // Events that do not matter are dropped here, and the wait goes on for
    // what is left of the time-out. Watching nothing, only the caller's
    // descriptors and the time-out end the wait (poll skips a negative one).
    for (;;) {
        const int ready = poll(fds, count, *PollTimeout(deadline));
        ++m_rounds;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            m_problem = std::string("waiting for the device: ") + std::strerror(errno);
            return Woke::Failed;
        }
        if (ready == 0) {
            return Woke::TimedOut;
        }
        for (nfds_t i = 1; i < count; ++i) {
            if (fds[i].revents != 0) {
                return Woke::Wake;
            }
        }
        if ((fds[0].revents & ~POLLIN) != 0) {
            m_problem = "inotify stopped working";
            return Woke::Failed;
        }
        if ((fds[0].revents & POLLIN) != 0 && ReadEvents()) {
            return Woke::Changed;
        }
    }
}

bool CDeviceWatch::ReadEvents() {
    alignas(inotify_event) char buffer[4096];
    bool matters = false;
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return matters; // EAGAIN: the queue is empty
        }
        const size_t got = static_cast<size_t>(n);
        size_t at = 0;
        while (at + sizeof(inotify_event) <= got) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const size_t whole = sizeof event + event.len;
            if (whole > got - at) {
                break; // the kernel hands out whole events; this cannot happen
            }
            const std::string name(buffer + at + sizeof event,
                                   strnlen(buffer + at + sizeof event, event.len));
            matters = Matters(event.wd, event.mask, name.c_str()) || matters;
            at += whole;
        }
    }
}

bool CDeviceWatch::Matters(int wd, uint32_t mask, const char* name) const {
    if ((mask & IN_Q_OVERFLOW) != 0) {
        return true; // events were lost: look again
    }
    const auto watched = std::find_if(m_watched.begin(), m_watched.end(),
                                      [wd](const Watched& w) { return w.wd == wd; });
    if (watched == m_watched.end()) {
        return false; // a directory no longer watched
    }
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
        return true; // the way to the device changed: watch it again
    }
    return std::find(watched->names.begin(), watched->names.end(), name) != watched->names.end();
}
