// The 1 ms polling design, for comparison only: the receive loop as first
// designed (take what the driver holds, copy it to the capture file, hand the
// held bytes to the download handler; with nothing held, sleep 1 ms and look
// again), around today's engine handlers, with the terminal grid as the view
// and no window. bench_process measures it beside the window program.
//
//   bench_polling_baseline DEVICE   (runs until SIGTERM)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/engine/StbLink.h"
#include "serial/CommPort.h"
#include "terminal/TerminalModel.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_polling_baseline DEVICE\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    CCommPort port;
    port.SetDevicePath(argv[1]);
    port.SetLineSettings({1, {256000, 8, 0, 0, kFlowNone}});
    if (port.Open() == 0) {
        std::fprintf(stderr, "%s\n", port.ErrorText().c_str());
        return 1;
    }
    CTerminalModel view;
    CStbLink link;
    link.SetPort(&port);
    link.SetView(&view);
    const int capture = open("dvkovadbg.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    static uint8_t buffer[CStbLink::kRxBufSize];
    uint32_t count = 0;
    while (!g_stop.load()) {
        const uint32_t n = port.Read(buffer + count, CStbLink::kRxBufSize - count);
        if (n > 0 && capture >= 0) {
            [[maybe_unused]] ssize_t written = write(capture, buffer + count, n);
        }
        count += n;
        if (count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        link.NoteBytesArrived();
        const uint32_t pos = std::min(link.HandleDownloadFrames(buffer, count), count);
        std::memmove(buffer, buffer + pos, count - pos);
        count -= pos;
    }
    port.Close();
    return 0;
}
