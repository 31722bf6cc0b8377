/*
 * Implements the calls of FileCalls.h with POSIX and Linux system calls, mostly one call each,
 * with failures left in errno for the caller. The functions share no state; what must be paired is
 * AllocatePresent with FreePresent, and TryLockFile with UnlockFile or a close.
 */
#include "FileCalls.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/file.h>
#include <unistd.h>

bool IdentityOfPath(const std::string& path, FileIdentity* id) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    *id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool IdentityOfOpen(int fd, FileIdentity* id) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        return false;
    }
    *id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

int StatNoFollow(const std::string& path, struct stat* st) {
    return lstat(path.c_str(), st);
}

int64_t ModifiedNs(const struct stat& st) {
    // Widened to 64 bits before multiplying, as the product would overflow a 32-bit time_t.
    return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

FileLockResult TryLockFile(int fd) {
    // The lock belongs to the open file description, not the process: a second open of the same
    // file is refused even within this program, while a dup shares the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return FileLockResult::Locked;
    }
    return errno == EWOULDBLOCK ? FileLockResult::HeldByOther : FileLockResult::Failed;
}

void UnlockFile(int fd) {
    (void)flock(fd, LOCK_UN);
}

int64_t ChangedNs(const struct stat& st) {
    return int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}

uint8_t* AllocatePresent(size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null. A size of 0 fails this way too.
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    (void)madvise(memory, size, MADV_HUGEPAGE); // a hint; refused where not offered
#ifdef MADV_POPULATE_WRITE
    (void)madvise(memory, size, MADV_POPULATE_WRITE); // else the read faults them in
#endif
    return static_cast<uint8_t*>(memory);
}

void FreePresent(uint8_t* memory, size_t size) {
    if (memory != nullptr) {
        // munmap has no record of the length, so size must be the one given to AllocatePresent.
        munmap(memory, size);
    }
}

bool SyncFile(int fd) {
    return fsync(fd) == 0;
}

bool SyncDirectory(const std::string& dir) {
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = fsync(fd) == 0;
    // Saved across close, so that the caller sees the error of fsync.
    const int err = errno;
    close(fd);
    errno = err;
    return ok;
}

long long ReadAt(int fd, void* buffer, size_t size, long long offset) {
    // May return fewer bytes than asked before the end of the file; callers that need them all
    // must loop, as ReadWhole does.
    return pread(fd, buffer, size, static_cast<off_t>(offset));
}

bool MakeBlocking(int fd) {
    const int status = fcntl(fd, F_GETFL);
    // Clears only O_NONBLOCK and writes the other status flags back as read. The test comes first
    // so that a failed read's -1 is never used as flags.
    return status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

bool DirectoryWritable(const std::string& dir) {
    return access(dir.empty() ? "/" : dir.c_str(), W_OK) == 0;
}

bool LocalTimeOf(std::time_t when, std::tm* local) {
    return localtime_r(&when, local) != nullptr;
}

std::string IsoLocalTime(std::time_t when) {
    std::tm local{};
    char text[40];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined,
    // so it must not be returned.
    if (!LocalTimeOf(when, &local) ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return {};
    }
    return text;
}

std::string CanonicalPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string out(real);
    // Given a null buffer, realpath allocates the result with malloc, so it must be freed here.
    std::free(real);
    return out;
}

bool TruncateFile(int fd, long long size) {
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

std::string HostName() {
    char name[256] = {};
    // The last byte is kept out of reach and stays zero, so a name cut short without a terminator
    // still ends.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "-";
    }
    return name;
}
