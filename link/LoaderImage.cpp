// Loading the loader image at a start frame.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "FileCalls.h"
#include "SafeOpen.h"
#include "StbLink.h"

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Reads size bytes in chunks of at most chunk bytes; false with errno set on failure.
bool ReadWhole(int fd, uint8_t* into, uint32_t size, uint32_t chunk) {
    uint32_t done = 0;
    while (done < size) {
        const uint32_t want = std::min(size - done, chunk);
        const ssize_t got = read(fd, into + done, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = ENODATA; // the file became shorter while it was read
            }
            return false;
        }
        done += static_cast<uint32_t>(got);
    }
    return true;
}

// Why the open file cannot be a loader image, or "" when it may be one:
// a regular file under 4 GiB that begins with the header tag. Any other file
// (a serial-number list chosen by mistake, a text file) would otherwise be
// acknowledged and served to the boot loader byte by byte.
std::string Refusal(int fd, const std::string& path, uint32_t* size) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return path + ": not a regular file";
    }
    if (info.st_size > static_cast<off_t>(UINT32_MAX)) {
        return path + ": larger than 4 GiB";
    }
    uint8_t first = 0;
    long long got = 0;
    do {
        got = ReadAt(fd, &first, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return path + ": " + std::strerror(errno);
    }
    if (got == 0) {
        return path + ": not a loader image (empty file)";
    }
    if (first != kImageHeaderTag) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", first);
        return path + ": not a loader image (first byte " + hex + ")";
    }
    *size = static_cast<uint32_t>(info.st_size);
    return {};
}

} // namespace

bool CStbLink::LoadLoaderImage() {
    for (;;) {
        if (m_stop.load()) {
            return false;
        }
        std::string reason;
        if (ReadImageFile(ImagePath(), reason)) {
            return true;
        }
        if (!AskForFile(kLinkModeDownload, reason)) {
            return false;
        }
    }
}

// One attempt. A file that cannot be opened is answered by the prompt alone;
// a file that opens but is no loader image, or fails later (read, memory),
// is also said in the view. The engine keeps its earlier image until a new
// one has been read whole.
bool CStbLink::ReadImageFile(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = "no loader image chosen";
        return false;
    }
    std::string why;
    FileCloser file{OpenRegularFile(path, O_RDONLY, 0, &why)};
    if (file.fd < 0) {
        reason = path + ": " + why;
        return false;
    }
    uint32_t size = 0;
    reason = Refusal(file.fd, path, &size);
    uint8_t* image = nullptr;
    if (reason.empty()) {
        image = new (std::nothrow) uint8_t[size];
        if (image == nullptr) {
            reason = path + ": not enough memory for " + std::to_string(size) + " bytes";
        } else if (!ReadWhole(file.fd, image, size, kImageChunk)) {
            reason = path + ": " + std::strerror(errno);
            delete[] image;
            image = nullptr;
        }
    }
    if (!reason.empty()) {
        Trace("\r\n<<IMAGE ERROR>> %s", reason.c_str());
        return false;
    }
    delete[] m_pImage;
    m_pImage = image;
    m_imageSize = size;
    SegmentParseEnd end = SegmentParseEnd::Complete;
    BuildSegmentTable(m_pImage, m_imageSize, SegmentTable, &SegmentCount, &end);
    if (end == SegmentParseEnd::TableFull) {
        Trace("\r\n<<IMAGE TABLE FULL>> only the first %u fields are served unasked", SegmentCount);
    } else if (end == SegmentParseEnd::Truncated) {
        Trace("\r\n<<IMAGE TRUNCATED>> the image ends inside a field after %u fields",
              SegmentCount);
    }
    return true;
}
