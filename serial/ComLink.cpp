/*
 * Reads, replaces and removes the symbolic link behind a COM number. Writing and removing both ask
 * Replaceable first, so an ordinary file under that name stops them. Failures are put in words
 * through why, which must not be null.
 */
#include "ComLink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string LinkPath(unsigned n, const std::string& settingsDir) {
    return settingsDir + "/com" + std::to_string(n);
}

// True when nothing, or a symbolic link, is at path: only then may it be replaced.
bool Replaceable(const std::string& path, std::string* why) {
    struct stat info {};
    // lstat examines the link itself. stat would follow it, reporting a link to an unplugged
    // adapter as absent and one to a present device as no link.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISLNK(info.st_mode)) {
        *why = path + " is not a symbolic link; move it away to choose a device here";
        return false;
    }
    return true;
}

} // namespace

std::string ComLinkTarget(unsigned n, const std::string& settingsDir) {
    std::error_code ec;
    const std::filesystem::path target =
        std::filesystem::read_symlink(LinkPath(n, settingsDir), ec);
    // Any read error, not just a missing link, gives the empty string.
    return ec ? std::string() : target.string();
}

bool WriteComLink(unsigned n, const std::string& settingsDir, const std::string& target,
                  std::string* why) {
    const std::string link = LinkPath(n, settingsDir);
    std::error_code ec;
    std::filesystem::create_directories(settingsDir, ec);
    // The return value of create_directories is also false for a directory that already exists, so
    // only ec tells a failure.
    if (ec) {
        *why = settingsDir + ": " + ec.message();
        return false;
    }
    if (!Replaceable(link, why)) {
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // symlink cannot overwrite a name but rename can. The temporary name sits in the same
        // directory because rename does not cross file systems. For COM3 in process 4120 the first
        // try is ".com3.4120.0", the next ".com3.4120.1".
        const std::string temporary = settingsDir + "/.com" + std::to_string(n) + "." +
                                      std::to_string(getpid()) + "." + std::to_string(attempt);
        if (symlink(target.c_str(), temporary.c_str()) != 0) {
            if (errno == EEXIST) {
                continue; // left over from a run that died: another name
            }
            *why = settingsDir + ": " + std::strerror(errno);
            return false;
        }
        if (rename(temporary.c_str(), link.c_str()) != 0) {
            *why = link + ": " + std::strerror(errno);
            // Comes after the message is built, since unlink may change errno.
            unlink(temporary.c_str());
            return false;
        }
        return true;
    }
    *why = settingsDir + ": no free temporary name";
    return false;
}

bool RemoveComLink(unsigned n, const std::string& settingsDir, std::string* why) {
    const std::string link = LinkPath(n, settingsDir);
    if (!Replaceable(link, why)) {
        return false;
    }
    // ENOENT counts as success: the link was never there or has gone since the check.
    if (unlink(link.c_str()) != 0 && errno != ENOENT) {
        *why = link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
