#include "SettingsFileIo.h"

#include "link/platform/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

namespace {

constexpr unsigned kChunk = 1u << 20; // the C runtime counts in unsigned int

// Creates a temporary file of our own beside path; -1 on failure.
int CreateTemporary(const std::string& path, std::string* tempPath) {
    const std::string stem = path + ".tmp." + std::to_string(GetCurrentProcessId()) + ".";
    for (int attempt = 0; attempt < 64; ++attempt) {
        *tempPath = stem + std::to_string(attempt);
        const int fd =
            _open(tempPath->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool Flush(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

} // namespace

long ReadFileStart(const std::string& path, uint8_t* buffer, size_t max) {
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return kFileNotOpened;
    }
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return kFileNotOpened;
    }
    size_t done = 0;
    while (done < max) {
        const unsigned want = max - done < kChunk ? static_cast<unsigned>(max - done) : kChunk;
        const int n = _read(fd, buffer + done, want);
        if (n < 0) {
            const int err = errno;
            _close(fd);
            errno = err; // the caller tells the read's failure, not the close's
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    _close(fd);
    return static_cast<long>(done);
}

// MoveFileEx with REPLACE_EXISTING swaps the name in one step, and
// WRITE_THROUGH returns only once the move is on the disk.
bool ReplaceFileAtomically(const std::string& path, const uint8_t* data, size_t size) {
    std::string tempPath;
    const int fd = CreateTemporary(path, &tempPath);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, data, size) && Flush(fd);
    ok = _close(fd) == 0 && ok;
    ok = ok && MoveFileExA(tempPath.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        DeleteFileA(tempPath.c_str());
        return false;
    }
    return true;
}
