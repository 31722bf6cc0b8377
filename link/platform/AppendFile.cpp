#include "AppendFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FileCalls.h"
#include "SafeOpen.h"
#include "link/platform/WriteAll.h"

namespace {

// Another program holds the lock only while it writes one line, so a few
// short tries are enough; after them the line goes in unlocked rather than
// keep the engine waiting (at worst a second header line).
bool LockBriefly(int fd) {
    for (int tries = 0; tries < 20; ++tries) {
        const FileLockResult result = TryLockFile(fd);
        if (result == FileLockResult::Locked) {
            return true;
        }
        if (result == FileLockResult::Failed && errno != EINTR) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

CAppendFile::~CAppendFile() {
    Close();
}

std::string CAppendFile::Open(const std::string& path, const std::vector<NamedFile>& others) {
    Close();
    if (const NamedFile* other = SameFileAs(path, others)) {
        return "it is " + other->role + " (" + other->path + ")";
    }
    std::string why;
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644, &why);
    if (fd < 0) {
        return why;
    }
    // Again on the open file: a name made to lead elsewhere since the look.
    if (const NamedFile* other = SameFileAs(fd, others)) {
        close(fd);
        return "it is " + other->role + " (" + other->path + ")";
    }
    m_fd = fd;
    m_path = path;
    return {};
}

void CAppendFile::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

std::string CAppendFile::Append(std::string_view text, std::string_view header) {
    if (m_fd < 0) {
        return "not open";
    }
    if (header.empty()) {
        return WriteAll(text);
    }
    const bool locked = LockBriefly(m_fd);
    struct stat st {};
    std::string result;
    if (fstat(m_fd, &st) == 0 && st.st_size == 0) {
        std::string both;
        both.reserve(header.size() + text.size());
        both.append(header).append(text);
        result = WriteAll(both);
    } else {
        result = WriteAll(text);
    }
    if (locked) {
        UnlockFile(m_fd);
    }
    return result;
}

// One write for the whole text; only a full disk makes it fall short, and
// then the rest is tried once more for the reason.
std::string CAppendFile::WriteAll(std::string_view bytes) {
    return ::WriteAll(m_fd, bytes.data(), bytes.size()) ? std::string() : std::strerror(errno);
}
