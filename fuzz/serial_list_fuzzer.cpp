// The serial-number list reader (CSerialNoSource). The input is the list file;
// records are taken until the reader stops.
//
// Checked beyond ASan and UBSan:
// - it stops: every record needs a number, and so a run of digits of its own,
//   so there are never more records than runs of digits;
// - each record is packed as the wire needs it: two 32-bit numbers, their
//   CRC-16 high byte first, zeros after;
// - a record read clears the problem; once stopped, the reader stays stopped
//   with the same problem and the last record still packed;
// - a problem names a line the list has.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "ScratchFiles.h"
#include "link/Crc16.h"
#include "link/SerialNoSource.h"

namespace {

size_t DigitRuns(const uint8_t* data, size_t size) {
    size_t runs = 0;
    for (size_t i = 0; i < size; ++i) {
        const bool digit = data[i] >= '0' && data[i] <= '9';
        const bool after = i > 0 && data[i - 1] >= '0' && data[i - 1] <= '9';
        runs += digit && !after ? 1 : 0;
    }
    return runs;
}

void CheckPacked(const uint8_t* record) {
    const int crc = Crc16(record, 8);
    FUZZ_CHECK(record[8] == (crc >> 8) && record[9] == (crc & 0xFF));
    for (unsigned i = CSerialNoSource::kPackedLength; i < CSerialNoSource::kRecordSize; ++i) {
        FUZZ_CHECK(record[i] == 0);
    }
}

// "line N: why", with N a line of the list.
void CheckProblem(const std::string& problem, const uint8_t* data, size_t size) {
    FUZZ_CHECK(problem.rfind("line ", 0) == 0);
    const unsigned long line = std::strtoul(problem.c_str() + 5, nullptr, 10);
    const auto lines = static_cast<unsigned long>(std::count(data, data + size, '\n')) + 1;
    FUZZ_CHECK(line >= 1 && line <= lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile list; // memfd: nothing on disk, rewritten per run
    list.Write(data, size);

    CSerialNoSource source;
    source.SetPath(list.Path().c_str());
    FUZZ_CHECK(source.Open() == 1);

    const size_t maxRecords = DigitRuns(data, size);
    size_t records = 0;
    uint8_t last[CSerialNoSource::kRecordSize] = {};
    while (source.ReadRecord() == 1) {
        FUZZ_CHECK(++records <= maxRecords);
        FUZZ_CHECK(source.Problem().empty());
        CheckPacked(source.GetRecord());
        std::memcpy(last, source.GetRecord(), sizeof last);
    }

    const std::string problem = source.Problem();
    if (!problem.empty()) {
        CheckProblem(problem, data, size);
    }
    FUZZ_CHECK(std::memcmp(source.GetRecord(), last, sizeof last) == 0);
    FUZZ_CHECK(source.ReadRecord() == 0);
    FUZZ_CHECK(source.Problem() == problem);
    FUZZ_CHECK(std::memcmp(source.GetRecord(), last, sizeof last) == 0);
    return 0;
}
