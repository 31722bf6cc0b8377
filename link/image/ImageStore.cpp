#include "ImageStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SegmentTable.h"
#include "Sha256.h"
#include "link/platform/FileCalls.h"
#include "link/platform/SafeOpen.h"

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

FileStamp StampOf(int fd, const struct stat& info) {
    FileStamp stamp;
    FileIdentity id;
    if (IdentityOfOpen(fd, &id)) {
        stamp.device = id.device;
        stamp.inode = id.index;
    }
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedNs = ModifiedNs(info);
    stamp.changedNs = ChangedNs(info);
    return stamp;
}

// True when the file was last modified long enough ago that a write in the
// same clock tick as this read can be ruled out.
bool Settled(const FileStamp& stamp) {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return now - stamp.modifiedNs >= CImageStore::kSettleSeconds * 1000000000;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the open file cannot be a loader image, by its metadata: only a
// regular file under 4 GiB can be one.
std::string KindRefusal(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    if (info.st_size > static_cast<off_t>(UINT32_MAX)) {
        return "larger than 4 GiB";
    }
    return {};
}

// Why the open file cannot be a loader image by its first byte: any other
// file (a serial-number list chosen by mistake, a text file) would otherwise
// be acknowledged and served to the boot loader byte by byte.
std::string TagRefusal(int fd) {
    uint8_t first = 0;
    long long got = 0;
    do {
        got = ReadAt(fd, &first, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::strerror(errno);
    }
    if (got == 0) {
        return "not a loader image (empty file)";
    }
    if (first != kImageHeaderTag) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", first);
        return std::string("not a loader image (first byte ") + hex + ")";
    }
    return {};
}

} // namespace

CImageStore::Outcome CImageStore::Load(const std::string& path, std::string& reason) {
    std::string why;
    FileCloser file{OpenRegularFile(path, O_RDONLY, 0, &why)};
    if (file.fd < 0) {
        reason = path + ": " + why;
        return Outcome::NotOpened;
    }
    struct stat info {};
    why = fstat(file.fd, &info) != 0 ? std::strerror(errno) : KindRefusal(info);
    if (!why.empty()) {
        reason = path + ": " + why;
        return Outcome::Failed;
    }
    const FileStamp stamp = StampOf(file.fd, info);
    if (m_bytes != nullptr && m_stampTrusted && stamp == m_stamp) {
        m_identity.path = path; // the same file, perhaps through another name
        m_identity.name = FileName(path);
        return Outcome::Reused;
    }
    why = TagRefusal(file.fd);
    if (why.empty()) {
        Forget(); // before the new copy is made: never two images in memory
        if (ReadAndHash(file.fd, static_cast<uint32_t>(stamp.size), why)) {
            m_stamp = stamp;
            m_stampTrusted = Settled(stamp);
            m_identity.path = path;
            m_identity.name = FileName(path);
            ++m_fileReads;
            return Outcome::Read;
        }
    }
    reason = path + ": " + why;
    return Outcome::Failed;
}

// Reads size bytes in chunks, each hashed while it is fresh in the cache.
bool CImageStore::ReadAndHash(int fd, uint32_t size, std::string& why) {
    const size_t mapped = std::max<size_t>(size, 1);
    uint8_t* bytes = AllocatePresent(mapped);
    if (bytes == nullptr) {
        why = "not enough memory for " + std::to_string(size) + " bytes";
        return false;
    }
    CSha256 hasher;
    uint32_t done = 0;
    while (done < size) {
        const uint32_t want = std::min(size - done, kReadChunk);
        const auto got = read(fd, bytes + done, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            why = got == 0 ? "the file became shorter while it was read" : std::strerror(errno);
            FreePresent(bytes, mapped);
            return false;
        }
        hasher.Update(bytes + done, static_cast<size_t>(got));
        done += static_cast<uint32_t>(got);
    }
    m_bytes = bytes;
    m_mapped = mapped;
    m_size = size;
    m_identity.size = size;
    m_identity.sha256 = CSha256::Hex(hasher.Final());
    return true;
}

void CImageStore::Forget() {
    FreePresent(m_bytes, m_mapped);
    m_bytes = nullptr;
    m_mapped = 0;
    m_size = 0;
    m_stamp = {};
    m_stampTrusted = false;
    m_identity = {};
}
