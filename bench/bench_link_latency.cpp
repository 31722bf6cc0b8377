// Whole-process measurements of the engine on a real pseudo-terminal:
//  1. CPU used by a connected, silent line (the engine waits in poll), next
//     to a loop that polls the port every millisecond, as a sleeping poller does;
//  2. the time from the last byte of a time request to the whole reply;
//  3. a loader image fetched in 4 KiB requests.
// Usage: bench_link_latency [seconds-idle] [requests]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/engine/StbLink.h"
#include "serial/CommPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the link engine inside this process and plays the device at the other end of the line. The
// engine's receive loop runs on a worker thread over the slave side of a pseudo-terminal, while
// the main thread writes requests to the master side and times the replies. Both directions are
// plain byte streams, so each reply is read to its last byte before the next request goes out. The
// idle figures come first, while nothing has been sent yet.
class CountingSink : public ITextSink {
public:
    void PutText(const char*, int) override {}
};

// RUSAGE_SELF sums user and system time over every thread, so the engine's worker and the
// measuring loop are both in the figure.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A reply may arrive in pieces, so this loops until count bytes are in. The timeout covers each
// wait, not the whole read. A timeout, a poll error or end of file gives false, with any bytes
// already read left in the buffer.
bool ReadExactly(int fd, uint8_t* into, size_t count, int timeoutMs) {
    size_t done = 0;
    while (done < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, into + done, count - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The wait callback has to sleep, or this loop would itself use a whole core. For example, 0.003 s
// of CPU over 3 s gives 0.1 percent.
double IdleCpuPercent(double seconds, const std::function<void()>& wait) {
    const double before = CpuSeconds();
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        wait();
    }
    return (CpuSeconds() - before) / seconds * 100.0;
}

} // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 2000;

    int master = -1;
    int slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios raw{};
    tcgetattr(master, &raw);
    // Without raw mode the terminal layer would echo, translate line ends and take 0x03, the last
    // byte of each request, as an interrupt character.
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);

    // An image of 1 MiB, served in 4 KiB requests.
    char path[] = "/tmp/dvkova-bench-XXXXXX";
    const int fd = mkstemp(path);
    std::vector<uint8_t> image(1 << 20, 0xA5);
    image[0] = 0x11;
    if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
        std::perror("image");
        return 1;
    }
    close(fd);

    CCommPort port;
    port.SetDevicePath(name);
    if (port.Open() == 0) {
        std::fprintf(stderr, "%s\n", port.ErrorText().c_str());
        return 1;
    }
    CStbLink link;
    CountingSink sink;
    link.SetPort(&port);
    link.SetView(&sink);
    link.SetImagePath(path);
    std::thread worker([&] { link.RunReceiveLoop(); });

    // 1. A silent, connected line.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Waking every 100 ms, about 30 times in the default 3 s, keeps the measuring loop's own share
    // small.
    const double engineIdle = IdleCpuPercent(
        idleSeconds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    uint8_t scratch[64];
    const double sleepPoller = IdleCpuPercent(idleSeconds, [&] {
        // Reading zero bytes costs a system call but takes nothing away from the engine, which is
        // still waiting on the same line.
        [[maybe_unused]] ssize_t n = read(slave, scratch, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::printf("idle CPU, engine waiting in poll:      %6.3f %% of a core\n", engineIdle);
    std::printf("idle CPU, a 1 ms sleep-and-poll loop:  %6.3f %% of a core\n", sleepPoller);

    // 2. Start, then time requests one after another.
    const uint8_t start[3] = {0x02, 0x01, 0x03};
    uint8_t reply[8];
    if (write(master, start, 3) != 3 || !ReadExactly(master, reply, 4, 5000)) {
        std::fprintf(stderr, "no start acknowledgement\n");
        return 1;
    }
    std::vector<double> micros;
    const uint8_t timeRequest[3] = {0x02, 0x03, 0x03};
    for (int k = 0; k < requests; ++k) {
        // The clock starts before the write, so the figure includes both system calls and the
        // thread switches at this end.
        const auto sent = Clock::now();
        if (write(master, timeRequest, 3) != 3 || !ReadExactly(master, reply, 8, 5000)) {
            std::fprintf(stderr, "no time reply\n");
            return 1;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("time request to reply over a pty (%d): median %.0f us, p99 %.0f us, max %.0f us\n",
                requests, micros[micros.size() / 2], micros[micros.size() * 99 / 100],
                micros.back());

    // 3. The whole image in 4 KiB requests.
    std::vector<uint8_t> received(image.size());
    const auto began = Clock::now();
    for (uint32_t offset = 0; offset < image.size(); offset += 4096) {
        // Length and offset go low byte first: 0x00, 0x10 is 4096, and offset 0x12000 becomes 00
        // 20 01 00. The top offset byte stays 0 because offsets remain below 1 MiB.
        const uint8_t request[9] = {0x02,
                                    0x02,
                                    0x00,
                                    0x10,
                                    static_cast<uint8_t>(offset),
                                    static_cast<uint8_t>(offset >> 8),
                                    static_cast<uint8_t>(offset >> 16),
                                    0,
                                    0x03};
        if (write(master, request, 9) != 9 ||
            !ReadExactly(master, received.data() + offset, 4096, 5000)) {
            std::fprintf(stderr, "data request at %u not answered\n", offset);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The image is exactly 1 MiB, so 1 / seconds is already MiB/s: 0.05 s gives 20.
    std::printf("1 MiB image in 4 KiB requests over a pty: %.3f s (%.1f MiB/s), %s\n", seconds,
                1.0 / seconds, received == image ? "intact" : "DIFFERS");

    link.RequestStop();
    port.Close();
    // The worker uses link, port and sink, so it must end before they go out of scope.
    worker.join();
    close(slave);
    close(master);
    std::remove(path);
    return 0;
}
