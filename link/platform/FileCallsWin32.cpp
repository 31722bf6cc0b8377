#include "FileCalls.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <io.h>
#include <windows.h>

namespace {

// errno for the last Win32 error of a file call, as the C runtime would map it.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

bool IdentityOfHandle(HANDLE handle, FileIdentity* id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    *id = FileIdentity{info.dwVolumeSerialNumber,
                       uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    return true;
}

HANDLE HandleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

} // namespace

bool IdentityOfPath(const std::string& path, FileIdentity* id) {
    // A device (\\.\COM1) is never opened to be looked at: opening a serial
    // port raises its DTR, and the port may be the one this program uses.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        errno = ENODEV;
        return false;
    }
    // No access asked: a file another program holds open is still looked at;
    // backup semantics lets a directory be opened too.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    const bool ok = IdentityOfHandle(handle, id);
    CloseHandle(handle);
    return ok;
}

bool IdentityOfOpen(int fd, FileIdentity* id) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return IdentityOfHandle(handle, id);
}

int StatNoFollow(const std::string& path, struct stat* st) {
    return stat(path.c_str(), st);
}

int64_t ModifiedNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtime) * 1000000000;
}

FileLockResult TryLockFile(int fd) {
    const HANDLE handle = HandleOf(fd);
    OVERLAPPED at{}; // the lock byte: at 2^62, where no capture or ledger ever reaches
    at.OffsetHigh = 0x40000000;
    if (handle != INVALID_HANDLE_VALUE &&
        LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return FileLockResult::Locked;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return FileLockResult::HeldByOther;
    }
    errno = handle == INVALID_HANDLE_VALUE ? EBADF : ErrnoOf(error);
    return FileLockResult::Failed;
}

void UnlockFile(int fd) {
    const HANDLE handle = HandleOf(fd);
    OVERLAPPED at{}; // the byte TryLockFile locked
    at.OffsetHigh = 0x40000000;
    if (handle != INVALID_HANDLE_VALUE) {
        (void)UnlockFileEx(handle, 0, 1, 0, &at);
    }
}

int64_t ChangedNs(const struct stat& st) {
    return ModifiedNs(st); // Windows keeps no change time in stat
}

uint8_t* AllocatePresent(size_t size) {
    return static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void FreePresent(uint8_t* memory, size_t /*size*/) {
    if (memory != nullptr) {
        VirtualFree(memory, 0, MEM_RELEASE);
    }
}

bool SyncFile(int fd) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
        errno = handle == INVALID_HANDLE_VALUE ? EBADF : ErrnoOf(GetLastError());
        return false;
    }
    return true;
}

bool SyncDirectory(const std::string& /*dir*/) {
    return true; // NTFS journals its names; a directory has no handle to flush
}

long long ReadAt(int fd, void* buffer, size_t size, long long offset) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // ReadFile at an offset moves the file position too: put it back, so that
    // the caller's next read goes on where it was, as after pread.
    const long long position = _lseeki64(fd, 0, SEEK_CUR);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    const bool read = ReadFile(handle, buffer, want, &got, &at) != 0;
    const DWORD error = read ? 0 : GetLastError();
    if (position >= 0) {
        (void)_lseeki64(fd, position, SEEK_SET);
    }
    if (!read && error != ERROR_HANDLE_EOF) {
        errno = ErrnoOf(error);
        return -1;
    }
    return read ? got : 0;
}

bool MakeBlocking(int /*fd*/) {
    return true; // files never block differently on Windows
}

bool DirectoryWritable(const std::string& dir) {
    return _access(dir.empty() ? "." : dir.c_str(), 2) == 0;
}

bool LocalTimeOf(std::time_t when, std::tm* local) {
    return localtime_s(local, &when) == 0;
}

std::string IsoLocalTime(std::time_t when) {
    std::tm local{};
    char text[40];
    if (!LocalTimeOf(when, &local) ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
        return {};
    }
    // The runtime's zone (set up by localtime_s): seconds west of UTC, and
    // the daylight-saving shift when it is in force.
    const long west = _timezone + (local.tm_isdst > 0 ? _dstbias : 0);
    const long east = -west / 60;
    char offset[8];
    std::snprintf(offset, sizeof offset, "%c%02ld%02ld", east < 0 ? '-' : '+',
                  (east < 0 ? -east : east) / 60, (east < 0 ? -east : east) % 60);
    return std::string(text) + offset;
}

std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) {
        errno = ErrnoOf(static_cast<DWORD>(ec.value()));
        return {};
    }
    return real.string();
}

bool TruncateFile(int fd, long long size) {
    const errno_t err = _chsize_s(fd, size);
    if (err != 0) {
        errno = err;
        return false;
    }
    return true;
}

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0) {
        return "-";
    }
    return std::string(name, size);
}
