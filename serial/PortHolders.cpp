/*
 * Finds the other processes that have a character device open and words the result as a warning.
 * FindPortHolders takes the device number from the path, then walks the numeric entries of the
 * proc root; HoldsDevice compares that number with each descriptor's, so a holder that opened the
 * device through another path or link is found too. Processes may end during the walk, and a
 * directory or descriptor that can no longer be read simply counts as no match.
 */
#include "PortHolders.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A number only: /proc also holds "self", "sys", ...
bool ParsePid(const char* name, pid_t* pid) {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    // "12a" stops at the "a" and is refused, as are a name without digits and 0.
    if (end == name || *end != '\0' || value <= 0) {
        return false;
    }
    *pid = static_cast<pid_t>(value);
    return true;
}

bool HoldsDevice(const std::string& fdDir, dev_t device) {
    const DirHandle dir(opendir(fdDir.c_str()));
    if (!dir) {
        return false; // gone, or not ours to read
    }
    while (const dirent* entry = readdir(dir.get())) {
        struct stat st {};
        // stat follows the descriptor's link to the file it has open.
        if (entry->d_name[0] != '.' && stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 &&
            S_ISCHR(st.st_mode) && st.st_rdev == device) {
            // One match settles it, so a process with several descriptors on the device is listed
            // once.
            return true;
        }
    }
    return false;
}

std::string ProgramName(const std::string& pidDir) {
    std::ifstream comm(pidDir + "/comm");
    std::string name;
    std::getline(comm, name);
    // The process may have ended since its descriptors were read; it then stays in the list as
    // "?".
    return name.empty() ? std::string("?") : name;
}

} // namespace

std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot) {
    std::vector<PortHolder> holders;
    struct stat device {};
    // st_rdev identifies a device only for device nodes, so other files end the search here.
    if (stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return holders;
    }
    const DirHandle proc(opendir(procRoot.c_str()));
    if (!proc) {
        return holders;
    }
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc.get())) {
        pid_t pid = 0;
        if (!ParsePid(entry->d_name, &pid) || pid == self) {
            continue;
        }
        const std::string pidDir = procRoot + "/" + entry->d_name;
        if (HoldsDevice(pidDir + "/fd", device.st_rdev)) {
            holders.push_back({pid, ProgramName(pidDir)});
        }
    }
    // readdir promises no order; sorting by pid makes the list and its text repeatable.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string DescribePortHolders(const std::string& devicePath,
                                const std::vector<PortHolder>& holders) {
    if (holders.empty()) {
        return {};
    }
    std::string text = (holders.size() == 1 ? "another program holds " : "other programs hold ") +
                       devicePath + " open: ";
    for (size_t i = 0; i < holders.size(); ++i) {
        text += (i > 0 ? ", " : "") + holders[i].name + " (" + std::to_string(holders[i].pid) + ")";
    }
    return text + (holders.size() == 1 ? "; it may take bytes of the line"
                                       : "; they may take bytes of the line");
}
