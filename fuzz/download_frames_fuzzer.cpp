// The download-mode handler (CStbLink::HandleDownloadFrames), driven pass by
// pass the way the receive loop drives it, over a stream of STB bytes cut at
// points the input chooses, with a loader image loaded at each start frame.
//
// Input (FuzzedDataProvider: control bytes come from the end, stream and image
// bytes from the front):
//   first control byte   0: the worked-example image; n: the next n front bytes
//   each further byte    0: the line has been quiet for the quiet time, so a
//                        pass runs over the held bytes alone; n: the next n
//                        stream bytes arrive and a pass runs over them
// When the input is used up, the line goes quiet once more.
//
// The quiet time needs no clock: a pass on arrival runs with a quiet time of
// an hour (nothing is judged damaged yet), a pass on a quiet line with none.
//
// Checked beyond ASan and UBSan, after every pass or at every write:
// - the position returned lies within the pass (ReceivePasses);
// - the scanner's events over each pass hold what ScannerChecks.h says;
// - bytes are held back only from an STX on, fewer than a data request's
//   nine, only while they may still be arriving, and each hold counts as a
//   failure: a pass on a quiet line holds nothing, or the loop would keep
//   those bytes for ever;
// - the download state is 0, 1 or 2 and the segment table lies inside the image;
// - every write is the start acknowledgement, a time reply, or bytes that lie
//   wholly inside the image loaded at that moment;
// - no STX reaches the view (CheckingSink).

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFakes.h"
#include "ReceivePasses.h"
#include "ScannerChecks.h"
#include "ScratchFiles.h"
#include "link/engine/StbLink.h"

namespace {

using namespace std::chrono_literals;

// A header with a 3-byte body, a block with a short field, a block without: 14 segments.
const std::vector<uint8_t> kWorkedExample = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2,
                                             0x33, 0x00, 0x04, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2,
                                             0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};

bool IsStartAck(const uint8_t* bytes, uint32_t length) {
    const uint8_t ack[] = {frame::kStx, frame::kCmdStart, frame::kAckDownload, frame::kEtx};
    return length == sizeof ack && std::memcmp(bytes, ack, sizeof ack) == 0;
}

bool IsTimeReply(const uint8_t* bytes, uint32_t length) {
    return length == frame::kTimeReplyLength && bytes[0] == frame::kStx &&
           bytes[1] == frame::kCmdTimeRequest && bytes[length - 1] == frame::kEtx;
}

void CheckWrite(const CStbLink& link, const uint8_t* from, uint32_t length) {
    const auto begin = reinterpret_cast<uintptr_t>(link.Image());
    const uintptr_t end = begin + link.ImageSize();
    const auto at = reinterpret_cast<uintptr_t>(from);
    if (link.Image() != nullptr && at >= begin && at < end) {
        FUZZ_CHECK(length <= end - at);
        return;
    }
    FUZZ_CHECK(IsStartAck(from, length) || IsTimeReply(from, length));
}

void CheckState(const CStbLink& link, const std::vector<uint8_t>& image) {
    FUZZ_CHECK(link.DownloadState() >= 0 && link.DownloadState() <= 2);
    FUZZ_CHECK(link.SegmentCount <= kSegmentTableSize);
    if (link.Image() == nullptr) {
        FUZZ_CHECK(link.SegmentCount == 0);
        return;
    }
    // Loaded whole, and the file never changes within a run.
    FUZZ_CHECK(link.ImageSize() == image.size());
    FUZZ_CHECK(image.empty() || std::memcmp(link.Image(), image.data(), image.size()) == 0);
    for (uint32_t k = 0; k < link.SegmentCount; ++k) {
        const SegmentEntry& entry = link.SegmentTable[k];
        FUZZ_CHECK(entry.offset <= link.ImageSize());
        FUZZ_CHECK(entry.length <= link.ImageSize() - entry.offset);
    }
}

// One pass; quiet: the line has been quiet for the quiet time.
void RunPass(CStbLink& link, ReceivePasses& passes, bool quiet) {
    link.SetQuietTime(quiet ? 0ms : std::chrono::milliseconds(1h));
    link.NoteBytesArrived();
    const size_t length = passes.Held().size();
    const uint32_t pos = passes.Pass([&link, quiet](const uint8_t* data, uint32_t count) {
        CheckDownloadScans(data, count, quiet);
        return link.HandleDownloadFrames(data, count);
    });
    if (pos < length) {
        FUZZ_CHECK(!quiet);
        FUZZ_CHECK(passes.Held().front() == frame::kStx);
        // A cut frame may hold a whole one still arriving inside it.
        FUZZ_CHECK(passes.Held().size() < 2 * frame::kDataRequestLength);
        FUZZ_CHECK(link.FailCount() > 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile imageFile; // memfd: nothing on disk, rewritten per run
    FuzzedDataProvider input(data, size);
    const uint8_t imageChoice = input.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> image =
        imageChoice == 0 ? kWorkedExample : input.ConsumeBytes<uint8_t>(imageChoice);
    imageFile.Write(image);

    CheckingPort port;
    CheckingSink sink;
    const auto link = std::make_unique<CStbLink>(); // 80 KB: not on the stack
    link->SetPort(&port);
    link->SetView(&sink);
    FUZZ_CHECK(link->SetImagePath(imageFile.Path()));
    port.check = [&link](const uint8_t* from, uint32_t length) { CheckWrite(*link, from, length); };

    ReceivePasses passes;
    while (input.remaining_bytes() > 0) {
        const uint8_t step = input.ConsumeIntegral<uint8_t>();
        // With the buffer full the loop reads nothing; it waits out the quiet time.
        const size_t arriving = std::min<size_t>(step, passes.Room());
        const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(arriving);
        passes.Arrive(bytes);
        if (passes.Held().empty()) {
            continue; // the loop runs no pass over nothing
        }
        RunPass(*link, passes, bytes.empty());
        CheckState(*link, image);
    }
    if (!passes.Held().empty()) {
        RunPass(*link, passes, true);
        CheckState(*link, image);
    }
    FUZZ_CHECK(passes.Held().empty());
    return 0;
}
