// The serial-number handler (CStbLink::HandleSerialFrames), driven pass by
// pass the way the receive loop drives it, over a stream of STB bytes cut at
// points the input chooses, against serial-number lists written once per
// process.
//
// Input (FuzzedDataProvider: control bytes come from the end, stream bytes
// from the front):
//   first control byte   which list the engine starts with (modulo the lists)
//   each further byte    bit 0: the erase flag for this pass; the other bits
//                        plus 1: how many stream bytes arrive before it
//   when the engine asks for a list, one byte answers: give up, cancel (try
//   the same list again), or choose a list; after 8 questions a run gives up
// Every pass is an arrival (the line is not quiet); when the input is used
// up, the line goes quiet once more and a last pass runs over what is held.
//
// Checked beyond ASan and UBSan:
// - the position returned lies within the pass (ReceivePasses);
// - the scanner's events over each pass hold what ScannerChecks.h says;
// - bytes are held back only as the start of a frame still arriving (an STX
//   and at most one more byte), and never once the line is quiet;
// - every write is an acknowledgement, the erase answer, or a serial-data
//   answer whose CRC matches and whose numbers come from the lists;
// - no STX reaches the view (CheckingSink).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFakes.h"
#include "ReceivePasses.h"
#include "ScannerChecks.h"
#include "ScratchFiles.h"
#include "link/engine/StbLink.h"
#include "link/serialno/Crc16.h"

namespace {

struct ListFile {
    const char* name;
    const char* text;
};

// Lists that run out after a few records, or are refused: plainly, with
// lines of one number, with a number out of range, or not there at all. Each
// run starts with empty ledgers, so records are there to be taken.
const ListFile kLists[] = {
    {"numbers.ser", "1000001,7\r\n\r\n1000002,7\r\n1000003,7\r\n"},
    {"edges.ser", "42\n-2147483648,2147483647\n5\n"},
    {"bad.ser", "12,34\n99999999999,1\n"},
    {"missing.ser", nullptr},
};
constexpr size_t kListCount = sizeof kLists / sizeof kLists[0];

// Every number the good lists hold as a first or a second number (a line
// with one number takes the second number before it, or 0). Nothing of the
// refused list may go out.
const int32_t kFirsts[] = {1000001, 1000002, 1000003, 42, INT32_MIN, 5};
const int32_t kSeconds[] = {7, INT32_MAX, 0};

constexpr int kMaxQuestions = 8;

const std::vector<std::string>& ListPaths() {
    static ScratchDir dir; // lives until exit, then removed
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> made;
        for (const ListFile& list : kLists) {
            made.push_back(list.text != nullptr ? dir.WriteFile(list.name, list.text)
                                                : dir.Path() + "/" + list.name);
        }
        return made;
    }();
    return paths;
}

// Answers the engine's questions for a list from the input.
class ListPrompt : public IFilePrompt {
public:
    explicit ListPrompt(FuzzedDataProvider& input) : m_input(input) {}

    FileAnswer RequestFile(const FileRequest& request) override {
        FUZZ_CHECK(request.mode == kLinkModeSerial);
        if (++m_questions > kMaxQuestions) {
            return FileAnswer::Stopping();
        }
        const size_t answer = m_input.ConsumeIntegral<uint8_t>() % (kListCount + 2);
        if (answer == 0) {
            return FileAnswer::Stopping(); // the program is stopping
        }
        if (answer == 1) {
            return FileAnswer::Cancelled();
        }
        return FileAnswer::Chosen(ListPaths()[answer - 2]);
    }

private:
    FuzzedDataProvider& m_input;
    int m_questions = 0;
};

int32_t BigEndian(const uint8_t* bytes) {
    return static_cast<int32_t>(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                                uint32_t{bytes[2]} << 8 | bytes[3]);
}

bool IsSerialDataReply(const uint8_t* bytes, uint32_t length) {
    if (length != frame::kSerialDataReplyLength || bytes[0] != frame::kStx ||
        bytes[1] != frame::kReplySerialData || bytes[12] != frame::kEtx) {
        return false;
    }
    const int crc = Crc16(bytes + 2, 8);
    FUZZ_CHECK(bytes[10] == (crc >> 8) && bytes[11] == (crc & 0xFF));
    const auto listed = [](const auto& numbers, int32_t number) {
        return std::find(std::begin(numbers), std::end(numbers), number) != std::end(numbers);
    };
    FUZZ_CHECK(listed(kFirsts, BigEndian(bytes + 2)));
    FUZZ_CHECK(listed(kSeconds, BigEndian(bytes + 6)));
    return true;
}

void CheckWrite(const uint8_t* bytes, uint32_t length) {
    using namespace frame;
    const uint8_t ackSerial[] = {kStx, kCmdStart, kAckSerial, kEtx};
    const uint8_t ackErase[] = {kStx, kCmdStart, kAckErase, kEtx};
    const uint8_t erase[] = {kStx, kReplyEraseData, 'K', 'E', 'Y', kEtx, 0, 0, 0, 0, 0, 0, 0};
    const auto is = [bytes, length](const auto& expected) {
        return length == sizeof expected && std::memcmp(bytes, expected, length) == 0;
    };
    FUZZ_CHECK(is(ackSerial) || is(ackErase) || is(erase) || IsSerialDataReply(bytes, length));
}

} // namespace

// The run's ledger, beside its lists.
std::string LedgerOf(const std::vector<std::string>& lists) {
    return lists[0].substr(0, lists[0].rfind('/') + 1) + "issued.ledger";
}

void RemoveLedgers(const std::vector<std::string>& lists) {
    std::remove(LedgerOf(lists).c_str());
    std::remove((LedgerOf(lists) + ".torn").c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string>& lists = ListPaths();
    RemoveLedgers(lists);
    FuzzedDataProvider input(data, size);

    CheckingPort port;
    port.check = CheckWrite;
    CheckingSink sink;
    const auto link = std::make_unique<CStbLink>(); // 80 KB: not on the stack
    ListPrompt prompt(input);
    link->SetPort(&port);
    link->SetView(&sink);
    link->SetFilePrompt(&prompt);
    link->SetMode(kLinkModeSerial);
    link->SetLedger(LedgerOf(lists));
    FUZZ_CHECK(link->SetListPath(lists[input.ConsumeIntegral<uint8_t>() % lists.size()]));

    ReceivePasses passes;
    while (input.remaining_bytes() > 0) {
        const uint8_t step = input.ConsumeIntegral<uint8_t>();
        link->SetEraseKey(step & 1);
        const size_t arriving = std::min<size_t>((step >> 1) + 1u, passes.Room());
        passes.Arrive(input.ConsumeBytes<uint8_t>(arriving));
        if (passes.Held().empty()) {
            continue; // the loop runs no pass over nothing
        }
        const size_t length = passes.Held().size();
        link->SetQuietTime(std::chrono::hours(1));
        link->NoteBytesArrived();
        const bool erase = (step & 1) != 0;
        const uint32_t pos = passes.Pass([&link, erase](const uint8_t* bytes, uint32_t count) {
            CheckSerialScans(bytes, count, false, erase);
            return link->HandleSerialFrames(bytes, count);
        });
        if (pos < length) {
            FUZZ_CHECK(passes.Held().front() == frame::kStx);
            // A cut frame may hold a whole one still arriving inside it.
            FUZZ_CHECK(passes.Held().size() < 2 * frame::kSerialFrameLength);
        }
    }
    if (!passes.Held().empty()) {
        link->SetQuietTime(std::chrono::milliseconds(0));
        passes.Pass([&link](const uint8_t* bytes, uint32_t count) {
            CheckSerialScans(bytes, count, true, link->EraseKey() != 0);
            return link->HandleSerialFrames(bytes, count);
        });
        FUZZ_CHECK(passes.Held().empty());
    }
    RemoveLedgers(lists); // the scratch directory goes at exit only when empty
    return 0;
}
