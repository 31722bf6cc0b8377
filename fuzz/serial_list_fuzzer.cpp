// The serial-number list's text (ParseSerialList). The input is the list file.
//
// Checked beyond ASan and UBSan:
// - a list is read whole or refused whole: a refusal keeps no record and
//   names a line the list has ("line N: ...");
// - there are never more records than runs of digits;
// - every record read is one a ledger line can hold and read back the same;
// - a good list with one more record line after it reads as the same records
//   and that one: nothing in a list leaks into the line after it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "link/serialno/SerialList.h"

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

// "line N: why", with N a line of the list.
void CheckProblem(const std::string& problem, const uint8_t* data, size_t size) {
    FUZZ_CHECK(problem.rfind("line ", 0) == 0);
    const unsigned long line = std::strtoul(problem.c_str() + 5, nullptr, 10);
    const auto lines = static_cast<unsigned long>(std::count(data, data + size, '\n')) + 1;
    FUZZ_CHECK(line >= 1 && line <= lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<SerialListRecord> records{{1, 1}};
    std::string problem;
    if (!ParseSerialList(text, &records, &problem)) {
        FUZZ_CHECK(records.empty());
        CheckProblem(problem, data, size);
        return 0;
    }
    FUZZ_CHECK(problem.empty());
    FUZZ_CHECK(records.size() <= DigitRuns(data, size));
    for (const SerialListRecord& record : records) {
        SerialListRecord back;
        FUZZ_CHECK(ParseFullRecord(FormatSerialRecord(record), &back));
        FUZZ_CHECK(back == record);
    }
    std::vector<SerialListRecord> longer;
    FUZZ_CHECK(ParseSerialList(std::string(text) + "\n-7,9\n", &longer, &problem));
    records.push_back({-7, 9});
    FUZZ_CHECK(longer == records);
    return 0;
}
