/*
 * Chooses the wording for a refused open by comparing the group of the device node with the id
 * found for "dialout"; when either lookup fails, the plain text is used.
 */
#include "PortAccess.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

bool DialoutGroup(gid_t* gid) {
    group entry{};
    group* found = nullptr;
    const long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
    // A missing group is no error: the call returns 0 and leaves found null.
    if (getgrnam_r("dialout", &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return false;
    }
    *gid = found->gr_gid;
    return true;
}

} // namespace

std::string PermissionDeniedWords(const std::string& path) {
    struct stat st {};
    gid_t dialout = 0;
    if (stat(path.c_str(), &st) == 0 && DialoutGroup(&dialout) && st.st_gid == dialout) {
        return "permission denied; is the user in the dialout group?";
    }
    return "permission denied";
}
