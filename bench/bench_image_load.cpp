// How long the STB waits for its start acknowledgement while the loader image
// loads, and how much memory the load takes, with a 64 MiB image:
//   first start frame   the file is read and hashed (no copy held before)
//   unchanged file      the file's metadata matches the copy held: no read
//   changed file        a byte rewritten in place: the old copy is freed, the
//                       new one read and hashed
// Time: from handing the start frame to the engine until the acknowledgement
// reaches the port (the median of the runs). Memory: the process's peak
// resident set during the start frame (VmHWM, reset through
// /proc/self/clear_refs before each), less the resident set before the
// first image was loaded.
//
// The file is in the page cache (written just before), as an image that a
// build has just produced or that was served a moment ago would be.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "link/engine/StbLink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kImageBytes = 64u << 20;
constexpr uint16_t kBlockBody = 65000;

class AckPort : public ILinkPort {
public:
    uint32_t Read(void*, uint32_t) override { return 0; }
    WriteResult Write(const void*, uint32_t length) override {
        ackedAt = Clock::now();
        return {length, WriteResult::Fault::None, 0};
    }
    void Purge() override {}
    int WaitForInput(int, int) override { return 0; }
    bool IsOpen() const override { return true; }
    std::string ErrorText() const override { return {}; }
    Clock::time_point ackedAt;
};

class NullSink : public ITextSink {
public:
    void PutText(const char*, int) override {}
};

// A header, then data blocks up to kImageBytes, written a block at a time so
// the writer never holds the image.
bool WriteImage(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const uint8_t header[2] = {0x11, 0x00};
    std::fwrite(header, 1, sizeof header, file);
    std::vector<uint8_t> block(3 + kBlockBody + 2);
    uint32_t written = sizeof header;
    for (uint32_t n = 0; written + block.size() <= kImageBytes; ++n) {
        block[0] = 0x33;
        block[1] = kBlockBody >> 8;
        block[2] = kBlockBody & 0xFF;
        for (size_t i = 3; i < block.size(); ++i) {
            block[i] = static_cast<uint8_t>(i * 31 + n);
        }
        std::fwrite(block.data(), 1, block.size(), file);
        written += static_cast<uint32_t>(block.size());
    }
    const std::vector<uint8_t> pad(kImageBytes - written, 0);
    std::fwrite(pad.data(), 1, pad.size(), file);
    return std::fclose(file) == 0;
}

void SetModifiedAnHourAgo(const std::string& path) {
    timespec ago{};
    clock_gettime(CLOCK_REALTIME, &ago);
    ago.tv_sec -= 3600;
    const timespec times[2] = {ago, ago};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
        }
    }
    return -1;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figure {
    double ms;
    long peakKiB;
};

Figure StartFrame(CStbLink& link, AckPort& port) {
    static const uint8_t start[3] = {0x02, 0x01, 0x03};
    ResetPeak();
    link.NoteBytesArrived();
    const Clock::time_point sent = Clock::now();
    link.HandleDownloadFrames(start, sizeof start);
    return {std::chrono::duration<double, std::milli>(port.ackedAt - sent).count(),
            StatusKiB("VmHWM:")};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    char dirTemplate[] = "/tmp/dvkova-bench-image-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(dirTemplate) + "/boot.sdl";
    if (!WriteImage(path)) {
        std::perror(path.c_str());
        return 1;
    }
    SetModifiedAnHourAgo(path);

    AckPort port;
    NullSink sink;
    CStbLink link;
    link.SetPort(&port);
    link.SetView(&sink);
    link.SetImagePath(path);
    const long baseKiB = StatusKiB("VmRSS:");

    const Figure first = StartFrame(link, port);
    std::vector<double> unchanged;
    long unchangedPeak = 0;
    for (int run = 0; run < 9; ++run) {
        const Figure f = StartFrame(link, port);
        unchanged.push_back(f.ms);
        unchangedPeak = std::max(unchangedPeak, f.peakKiB);
    }
    std::vector<double> changed;
    long changedPeak = 0;
    for (int run = 0; run < 5; ++run) {
        // One byte of the last block rewritten in place: same size, new content.
        const int fd = open(path.c_str(), O_WRONLY);
        const uint8_t byte = static_cast<uint8_t>(run + 1);
        (void)!pwrite(fd, &byte, 1, kImageBytes - 1);
        close(fd);
        SetModifiedAnHourAgo(path); // the change time alone must give it away
        const Figure f = StartFrame(link, port);
        changed.push_back(f.ms);
        changedPeak = std::max(changedPeak, f.peakKiB);
    }
    const double imageMiB = kImageBytes / 1048576.0;
    std::printf("image: %.0f MiB, %u segments; reads of the file: %llu\n", imageMiB,
                link.SegmentCount, static_cast<unsigned long long>(link.LoadedImage().FileReads()));
    std::printf("%-20s %12s %22s\n", "start frame", "ack after", "peak RSS above base");
    std::printf("%-20s %9.1f ms %18.1f MiB\n", "first (read)", first.ms,
                static_cast<double>(first.peakKiB - baseKiB) / 1024.0);
    std::printf("%-20s %9.2f ms %18.1f MiB\n", "unchanged (median)", Median(unchanged),
                static_cast<double>(unchangedPeak - baseKiB) / 1024.0);
    std::printf("%-20s %9.1f ms %18.1f MiB\n", "changed (median)", Median(changed),
                static_cast<double>(changedPeak - baseKiB) / 1024.0);
    unlink(path.c_str());
    rmdir(dirTemplate);
    return 0;
}
