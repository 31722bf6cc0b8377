#include "ComName.h"

#include <sys/stat.h>

std::string ResolveComName(unsigned n, const std::string& settingsDir) {
    if (n == 0) {
        return {}; // there is no COM0
    }
    if (!settingsDir.empty()) {
        // lstat, not stat: a link whose device is missing (an unplugged
        // adapter) still names the port, so that opening it says so.
        const std::string link = settingsDir + "/com" + std::to_string(n);
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) {
            return link;
        }
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}
