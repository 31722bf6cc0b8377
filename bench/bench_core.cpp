// Throughput of the pieces a console flood or a big image goes through.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "link/engine/StbLink.h"
#include "link/image/SegmentTable.h"
#include "link/serialno/Crc16.h"
#include "terminal/TerminalModel.h"

namespace {

// Takes each write whole and reports no fault, so the engine's answers are timed without a device
// behind them.
class NullPort : public ILinkPort {
public:
    uint32_t Read(void*, uint32_t) override { return 0; }
    WriteResult Write(const void*, uint32_t length) override {
        written += length;
        return {length, WriteResult::Fault::None, 0};
    }
    void Purge() override {}
    int WaitForInput(int, int) override { return 0; }
    bool IsOpen() const override { return true; }
    std::string ErrorText() const override { return {}; }
    size_t written = 0;
};

// Counts the text and drops it, which keeps the cost of drawing out of the engine's figures.
class CountingSink : public ITextSink {
public:
    void PutText(const char*, int length) override { bytes += static_cast<size_t>(length); }
    size_t bytes = 0;
};

std::vector<uint8_t> ConsoleText(size_t size) {
    std::vector<uint8_t> text(size);
    for (size_t i = 0; i < size; ++i) {
        // 80 letters and a newline make a line of 81 bytes: i = 80 is the first newline, i = 161
        // the second. No byte is 0x02, which begins the frames built further down.
        text[i] = (i % 81 == 80) ? '\n' : static_cast<uint8_t>('a' + i % 26);
    }
    return text;
}

// A full receive buffer of console text through the download handler.
void BM_DownloadHandlerConsoleText(benchmark::State& state) {
    CStbLink link;
    CountingSink sink;
    link.SetView(&sink);
    std::vector<uint8_t> pass = ConsoleText(CStbLink::kRxBufSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            link.HandleDownloadFrames(pass.data(), static_cast<uint32_t>(pass.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pass.size()));
}
BENCHMARK(BM_DownloadHandlerConsoleText);

// Console text into the 80x25 grid, with its wraps and scrolls.
void BM_TerminalPutText(benchmark::State& state) {
    CTerminalModel model;
    // Done once, outside the timing. The model is kept from pass to pass, so each pass goes on
    // from the screen the last one left.
    model.WriteStartScreen();
    std::vector<uint8_t> text = ConsoleText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        model.PutText(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// One byte shows mostly the cost of a call. 4096 bytes hold 50 newlines, twice the grid's 25 rows,
// so such a pass has to scroll.
BENCHMARK(BM_TerminalPutText)->Arg(1)->Arg(64)->Arg(4096);

void BM_Crc16(benchmark::State& state) {
    std::vector<uint8_t> bytes = ConsoleText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Without DoNotOptimize the compiler could drop a call whose result nobody uses.
        benchmark::DoNotOptimize(Crc16(bytes.data(), static_cast<unsigned>(bytes.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Crc16)->Arg(8)->Arg(65536);

// An image of 2000 blocks of 1 KiB with short fields: 14001 fields, so the table fills.
void BM_BuildSegmentTable(benchmark::State& state) {
    // The 0x33 field gives its length high byte first: 0x04 0x00 is 1024, and two more bytes
    // follow that body. A block is thus 6 + 1026 = 1032 bytes, and the image 4 + 2000 * 1032 =
    // 2064004.
    std::vector<uint8_t> image = {0x11, 0x02, 0xAA, 0xBB};
    for (int block = 0; block < 2000; ++block) {
        const uint8_t head[] = {0x22, 0x01, 0x5A, 0x33, 0x04, 0x00};
        image.insert(image.end(), head, head + sizeof head);
        image.insert(image.end(), 1024 + 2, static_cast<uint8_t>(block));
    }
    std::vector<SegmentEntry> table(kSegmentTableSize);
    uint32_t count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildSegmentTable(
            image.data(), static_cast<uint32_t>(image.size()), table.data(), &count));
    }
}
BENCHMARK(BM_BuildSegmentTable);

// The image bytes of data requests of 1 KiB, framed as they arrive.
void BM_AnswerDataRequests(benchmark::State& state) {
    CStbLink link;
    NullPort port;
    CountingSink sink;
    link.SetPort(&port);
    link.SetView(&sink);
    // A 64 KiB image, loaded by a start frame.
    char path[] = "/tmp/dvkova-bench-XXXXXX";
    // mkstemp writes the final name over the X's, so path has to be a writable array.
    const int fd = mkstemp(path);
    std::vector<uint8_t> image(65536, 0x5A);
    image[0] = 0x11;
    if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
        state.SkipWithError("cannot write the image file");
        return;
    }
    close(fd);
    link.SetImagePath(path);
    uint8_t start[3] = {0x02, 0x01, 0x03};
    // The path must be set before this frame, which makes the engine load the image. The file can
    // go right after it, as the requests in the loop are answered from the loaded copy.
    link.HandleDownloadFrames(start, 3);
    std::remove(path);
    std::vector<uint8_t> pass;
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t offset = k * 1024;
        // Length and offset go low byte first: 0x00 0x04 is 1024, and k = 5 gives offset 5120,
        // sent as 0x00 0x14 0 0. The last offset, 63 * 1024 = 64512, fits in two bytes, and its
        // request ends exactly at the image's 65536.
        const uint8_t frame[9] = {
            0x02, 0x02, 0x00, 0x04, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
            0,    0,    0x03};
        pass.insert(pass.end(), frame, frame + sizeof frame);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            link.HandleDownloadFrames(pass.data(), static_cast<uint32_t>(pass.size())));
    }
    // An item is one data request, 64 to a pass, so the rate reads as requests per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 64));
}
BENCHMARK(BM_AnswerDataRequests);

} // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
