// The settings file loader (CSettingCfg::Load). The input is the file LCom.cfg
// in a settings directory of the harness's own (XDG_CONFIG_HOME), which links
// to a file in memory.
//
// The oracle reads the file by the format alone, without the record's code:
// six little-endian int32 row indices in the order port, baud, data bits,
// flow, parity, stop bits; a file shorter than 24 bytes stands for the
// default rows (COM1, 115200, 8 data bits, no flow control, no parity, one
// stop bit); the rows of each option list are written out below as the
// dialog shows them. A stored index need not lie in its list (a damaged file,
// the dialog's -1 for a list without a selection): the list's default row
// stands in for the line. Checked beyond ASan and UBSan:
// - Load returns 1 (the file is there);
// - the line the record gives (GetLineSettings, LineValue) is the oracle's;
// - GetOptionTable gives each list as the oracle has it, and the stored
//   index's low 16 bits;
// - Store writes back the first 24 bytes, or the default rows' 24 bytes.
// A few known files are checked once before the first input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "FuzzCheck.h"
#include "ScratchFiles.h"
#include "settings/SettingCfg.h"

namespace {

constexpr size_t kFields = 6;
constexpr size_t kFileBytes = kFields * 4;

// In file order.
enum Field { kPort, kBaud, kDataBits, kFlow, kParity, kStopBits };

struct OptionList {
    uint16_t kind; // the record's OptionKind for this field
    std::vector<int32_t> values;
    int32_t defaultRow;
};

const OptionList kLists[kFields] = {
    {kOptionPort, {1, 2}, 0},
    {kOptionBaud,
     {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 56000, 57600, 115200,
      256000},
     13},
    {kOptionDataBits, {5, 6, 7, 8}, 3},
    {kOptionFlow, {kFlowChoiceNone, kFlowChoiceXonXoff, kFlowChoiceHardware}, 0},
    {kOptionParity, {kParityNone, kParityOdd, kParityEven}, 0},
    {kOptionStopBits, {kStopBitsOne, kStopBitsOneAndHalf, kStopBitsTwo}, 0},
};

// What a file means: its six indices and the line they give.
struct Meaning {
    int32_t index[kFields];
    int32_t value[kFields];
};

Meaning Read(const uint8_t* data, size_t size) {
    Meaning m{};
    for (size_t f = 0; f < kFields; ++f) {
        const OptionList& list = kLists[f];
        if (size < kFileBytes) {
            m.index[f] = list.defaultRow;
        } else {
            const uint8_t* b = data + 4 * f;
            m.index[f] = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                              static_cast<uint32_t>(b[3]) << 24);
        }
        const bool inList = m.index[f] >= 0 && static_cast<size_t>(m.index[f]) < list.values.size();
        m.value[f] = list.values[static_cast<size_t>(inList ? m.index[f] : list.defaultRow)];
    }
    return m;
}

uint8_t FlowCodeOf(int32_t choice) {
    switch (choice) {
    case kFlowChoiceXonXoff:
        return kFlowXonXoff;
    case kFlowChoiceHardware:
        return kFlowHardware;
    default:
        return kFlowNone;
    }
}

// The settings directory holds LCom.cfg as a link to a file in memory.
ScratchFile& SettingsFile() {
    static ScratchFile file;
    static ScratchDir dir; // lives until exit, then removed
    static const bool placed = [] {
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        dir.MakeDir("dvkova");
        return dir.Link("dvkova/LCom.cfg", file.Path()) == CSettingCfg::GetFilePath();
    }();
    FUZZ_CHECK(placed);
    return file;
}

void CheckFile(const uint8_t* data, size_t size) {
    SettingsFile().Write(data, size);
    CSettingCfg cfg;
    cfg.SetIndices(-7, -7, -7, -7, -7, -7); // Load must replace every field
    FUZZ_CHECK(cfg.Load() == 1);
    const Meaning want = Read(data, size);

    const LineSettings line = cfg.GetLineSettings();
    FUZZ_CHECK(line.portNumber == want.value[kPort]);
    FUZZ_CHECK(static_cast<int32_t>(line.line.baudRate) == want.value[kBaud]);
    FUZZ_CHECK(line.line.dataBits == want.value[kDataBits]);
    FUZZ_CHECK(line.line.parity == want.value[kParity]);
    FUZZ_CHECK(line.line.stopBits == want.value[kStopBits]);
    FUZZ_CHECK(line.line.flowControl == FlowCodeOf(want.value[kFlow]));

    for (size_t f = 0; f < kFields; ++f) {
        const OptionList& list = kLists[f];
        FUZZ_CHECK(cfg.LineValue(list.kind) == want.value[f]);
        const OptionRow* rows = nullptr;
        uint16_t count = 0;
        uint16_t low = 0;
        FUZZ_CHECK(cfg.GetOptionTable(list.kind, &rows, &count, &low) == 1);
        FUZZ_CHECK(rows != nullptr && count == list.values.size());
        for (uint16_t row = 0; row < count; ++row) {
            FUZZ_CHECK(rows[row].value == list.values[row]);
        }
        FUZZ_CHECK(low == static_cast<uint16_t>(want.index[f] & 0xFFFF));
    }

    uint8_t stored[CSettingCfg::kFileSize];
    static_assert(sizeof stored == kFileBytes);
    cfg.Store(stored);
    for (size_t f = 0; f < kFields; ++f) {
        for (size_t b = 0; b < 4; ++b) {
            const auto expected =
                static_cast<uint8_t>(static_cast<uint32_t>(want.index[f]) >> (8 * b));
            FUZZ_CHECK(stored[4 * f + b] == expected);
        }
    }
}

// Files whose meaning is written out by hand, so that the reading above is
// checked too.
void CheckKnownFiles() {
    struct Known {
        std::vector<uint8_t> file;
        LineSettings line;
    };
    const Known known[] = {
        // port COM2, 256000, 7 bits, hardware flow, odd parity, two stop bits
        {{1, 0, 0, 0, 14, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         {2, {256000, 7, kParityOdd, kStopBitsTwo, kFlowHardware}}},
        // 9600, XOn/XOff, even parity, 1.5 stop bits; then 32 bytes more than needed
        {{0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
          2, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9},
         {1, {9600, 5, kParityEven, kStopBitsOneAndHalf, kFlowXonXoff}}},
        // every index out of its list (-1, 15, 256, ...): the default rows
        {{0xFF, 0xFF, 0xFF, 0xFF, 15, 0, 0, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x80, 3, 0, 0, 0},
         {1, {115200, 8, kParityNone, kStopBitsOne, kFlowNone}}},
        // 23 bytes: too short, the default rows
        {std::vector<uint8_t>(23, 1), {1, {115200, 8, kParityNone, kStopBitsOne, kFlowNone}}},
    };
    for (const Known& k : known) {
        const Meaning m = Read(k.file.data(), k.file.size());
        FUZZ_CHECK(m.value[kPort] == k.line.portNumber);
        FUZZ_CHECK(m.value[kBaud] == static_cast<int32_t>(k.line.line.baudRate));
        FUZZ_CHECK(m.value[kDataBits] == k.line.line.dataBits);
        FUZZ_CHECK(m.value[kParity] == k.line.line.parity);
        FUZZ_CHECK(m.value[kStopBits] == k.line.line.stopBits);
        FUZZ_CHECK(FlowCodeOf(m.value[kFlow]) == k.line.line.flowControl);
        CheckFile(k.file.data(), k.file.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool knownChecked = (CheckKnownFiles(), true);
    (void)knownChecked;
    CheckFile(data, size);
    return 0;
}
