#pragma once
// Waits for a device path to appear, without waking up while nothing happens.
//
// The kernel's inotify tells when a name is created, renamed into place or has
// its attributes changed (udev applies a device's owner and mode a moment
// after the kernel creates it) in the directories that hold the path. A path
// that is a symbolic link (the COM link in the settings directory, a name in
// /dev/serial/by-id) is followed hop by hop, and every hop's directory is
// watched too, so a link that is made or re-pointed wakes the wait as well as
// the device it leads to. A directory that does not exist (/dev/serial/by-id
// goes away with the last USB adapter) is watched through the nearest one that
// does, for the name that leads to it; once that comes, the caller watches
// the path again and the watch reaches further.
//
// Events for other names in the same directories are read and dropped inside
// Wait, so they never end it. Linux only; one thread uses a watch at a time.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class CDeviceWatch {
public:
    enum class Woke {
        Changed,  // something the path leads through was created or changed: look again
        Wake,     // one of the caller's descriptors became readable (left unread)
        TimedOut, // the time-out passed
        Failed,   // the wait itself failed; Problem says why
    };

    CDeviceWatch() = default;
    ~CDeviceWatch();
    CDeviceWatch(const CDeviceWatch&) = delete;
    CDeviceWatch& operator=(const CDeviceWatch&) = delete;

    // Watches what each path leads through, in place of what was watched
    // before; the first call takes an inotify instance from the system. False
    // when not one directory could be watched; Problem then says why.
    bool WatchPaths(const std::vector<std::string>& paths);
    // Watches nothing any more and gives the inotify instance back (the system
    // has few of them per user); what the kernel had queued is dropped.
    void Clear();

    // Blocks until a watched name is created, renamed into place or changes
    // its attributes, a watched directory goes away, one of wakeFds (negative
    // ones are skipped) becomes readable, or timeoutMs passes (-1: none).
    // Watching nothing, only the last two end it.
    Woke Wait(int timeoutMs, std::initializer_list<int> wakeFds);

    // Empty while the watch works; otherwise why it cannot ("inotify: Too many
    // open files").
    const std::string& Problem() const { return m_problem; }
    // How often Wait has woken up from the kernel (including for events it
    // dropped), so a test can tell a wait that sleeps from one that spins.
    uint64_t Rounds() const { return m_rounds; }

private:
    struct Watched {
        int wd = -1;
        std::string dir;
        std::vector<std::string> names; // the entries of dir that matter
    };
    // Watches dir for name (dir, or the nearest existing directory above it).
    bool AddName(const std::string& dir, const std::string& name);
    // Reads what the kernel queued; true when any of it matters.
    bool ReadEvents();
    bool Matters(int wd, uint32_t mask, const char* name) const;

    int m_fd = -1;
    std::vector<Watched> m_watched;
    std::string m_problem;
    uint64_t m_rounds = 0;
};
