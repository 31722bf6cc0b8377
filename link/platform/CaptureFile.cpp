/*
 * Turns a wanted path into an open, locked and emptied descriptor, or into words saying why not.
 * OpenCaptureFile vets the path without opening it, then runs OpenLocked on one candidate name
 * after another until one succeeds or fails for a reason that another name would not cure.
 * OpenLocked repeats the checks on the descriptor itself, and truncates last, so that each earlier
 * failure leaves an existing file's bytes alone.
 */
#include "CaptureFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "SafeOpen.h"

namespace {

std::string Clash(const NamedFile& other) {
    return "it is " + other.role + " (" + other.path + ")";
}

CaptureOutcome Outcome(CaptureOutcome::Result result, const std::string& path,
                       std::string message) {
    return CaptureOutcome{result, path, std::move(message)};
}

// One name: opened, locked by another program (*locked), or not usable.
int OpenLocked(const std::string& name, const std::vector<NamedFile>& others, bool* locked,
               CaptureOutcome* failure) {
    *locked = false;
    // Filled by OpenRegularFile with the reason, which is more exact than strerror: for a link it
    // says that the link was not followed.
    std::string why;
    // No O_TRUNC: a file locked by another program must keep every byte.
    const int fd = OpenRegularFile(name, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644, &why);
    if (fd < 0) {
        // These three codes mean a wrong kind of file: ELOOP for a link, EISDIR for a directory,
        // EINVAL for a FIFO, device or the like. Other codes, such as EACCES, count as Failed. The
        // caller treats the two results differently for numbered names.
        const bool kind = errno == ELOOP || errno == EINVAL || errno == EISDIR;
        *failure = Outcome(kind ? CaptureOutcome::Result::Refused : CaptureOutcome::Result::Failed,
                           name, why);
        return -1;
    }
    // Again on the open file: a hard link made since the look is caught here.
    if (const NamedFile* other = SameFileAs(fd, others)) {
        close(fd);
        *failure = Outcome(CaptureOutcome::Result::Refused, name, Clash(*other));
        return -1;
    }
    if (const FileLockResult lock = TryLockFile(fd); lock != FileLockResult::Locked) {
        *locked = lock == FileLockResult::HeldByOther;
        // Worded before close, which may overwrite errno.
        const std::string reason =
            *locked ? std::string("locked by another program") : std::string(std::strerror(errno));
        close(fd);
        *failure = Outcome(CaptureOutcome::Result::Failed, name, "cannot lock it: " + reason);
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        const int err = errno;
        // Closing also gives up the lock just taken, so the name is free for others again.
        close(fd);
        *failure = Outcome(CaptureOutcome::Result::Failed, name,
                           std::string("cannot empty it: ") + std::strerror(err));
        return -1;
    }
    return fd;
}

} // namespace

std::string CaptureRefusal(const std::string& path, const std::vector<NamedFile>& others) {
    if (const NamedFile* other = SameFileAs(path, others)) {
        return Clash(*other);
    }
    struct stat st {};
    // A failing look, usually because nothing has that name yet, is no refusal: the open that
    // follows creates the file or reports the error.
    if (StatNoFollow(path, &st) == 0) {
        return NotRegularWords(st.st_mode);
    }
    return {};
}

std::string NumberedCaptureName(const std::string& path, unsigned number) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The last dot may belong to a directory: in "/tmp/a.d/cap" it is at 6 while the name starts
    // at 9, so the number goes at the end, giving "/tmp/a.d/cap-2".
    size_t dot = path.rfind('.');
    // A leading dot ("~/.capture") starts a hidden name, not an extension.
    if (dot == std::string::npos || dot <= nameStart) {
        dot = path.size();
    }
    return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

CaptureOutcome OpenCaptureFile(const std::string& path, const std::vector<NamedFile>& others,
                               int* fd) {
    *fd = -1;
    if (const std::string refusal = CaptureRefusal(path, others); !refusal.empty()) {
        return Outcome(CaptureOutcome::Result::Refused, path, refusal);
    }
    for (unsigned number = 1; number <= kCaptureNames; ++number) {
        const std::string name = number == 1 ? path : NumberedCaptureName(path, number);
        if (number > 1 && !CaptureRefusal(name, others).empty()) {
            continue; // a numbered name that is something else is passed over
        }
        bool locked = false;
        CaptureOutcome failure;
        *fd = OpenLocked(name, others, &locked, &failure);
        if (*fd >= 0) {
            return Outcome(CaptureOutcome::Result::Opened, name,
                           number == 1 ? std::string()
                                       : path +
                                             " is in use by another DVKova; this one captures "
                                             "to " +
                                             name);
        }
        // A lock held elsewhere leads on to the next number. Any other failure of the path asked
        // for ends the search, and so does a system error on a numbered name; only a numbered name
        // refused as the wrong file is skipped.
        if (!locked && (number == 1 || failure.result != CaptureOutcome::Result::Refused)) {
            return failure;
        }
    }
    return Outcome(CaptureOutcome::Result::Failed, path,
                   "it and its numbered names up to " + NumberedCaptureName(path, kCaptureNames) +
                       " are all in use");
}
