// Loading the loader image at a start frame.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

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
        if (!AskForFile(reason)) {
            return false;
        }
    }
}

// One attempt. A file that cannot be opened is answered by the prompt alone;
// a failure after the open (length, read, memory) is also said in the view.
// The engine keeps its earlier image until a new one has been read whole.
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
    struct stat info {};
    if (fstat(file.fd, &info) != 0) {
        reason = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = path + ": not a regular file";
    } else if (info.st_size > static_cast<off_t>(UINT32_MAX)) {
        reason = path + ": larger than 4 GiB";
    }
    uint8_t* image = nullptr;
    const uint32_t size = reason.empty() ? static_cast<uint32_t>(info.st_size) : 0;
    if (reason.empty()) {
        image = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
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
