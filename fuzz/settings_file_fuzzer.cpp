// The settings file loader (CSettingCfg::Load). The input is the file LCom.cfg
// in a settings directory of the harness's own (XDG_CONFIG_HOME), which links
// to a file in memory.
//
// The stored indices are not range-tested when the file is loaded: a damaged
// file, like the dialog's -1 for a list without a selection, may hold any
// index. What must hold is what the users of a record see. Checked beyond
// ASan and UBSan:
// - Load returns 1 (the file is there);
// - a file of 24 bytes or more is taken as its first 24 bytes (Store gives
//   them back); a shorter one gives the defaults in every field;
// - every line value LineValue gives is the value of a row of its table,
//   the stored row when the index lies inside the table;
// - GetOptionTable gives each table with its row count and the stored index's
//   low 16 bits.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "FuzzCheck.h"
#include "ScratchFiles.h"
#include "settings/SettingCfg.h"

namespace {

struct Table {
    const OptionRow* rows;
    uint16_t count;
    int32_t CSettingCfg::*index;
};

// Kind order, which is also LineValue's kind order.
const Table kTables[] = {
    {PortOptions, std::size(PortOptions), &CSettingCfg::m_portIndex},
    {BaudOptions, std::size(BaudOptions), &CSettingCfg::m_baudIndex},
    {DataBitsOptions, std::size(DataBitsOptions), &CSettingCfg::m_dataBitsIndex},
    {ParityOptions, std::size(ParityOptions), &CSettingCfg::m_parityIndex},
    {StopBitsOptions, std::size(StopBitsOptions), &CSettingCfg::m_stopBitsIndex},
    {FlowOptions, std::size(FlowOptions), &CSettingCfg::m_flowIndex},
};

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

bool IsValueOf(const Table& table, int value) {
    for (uint16_t row = 0; row < table.count; ++row) {
        if (table.rows[row].value == value) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsFile().Write(data, size);
    CSettingCfg cfg;
    cfg.SetIndices(-7, -7, -7, -7, -7, -7); // Load must replace every field
    FUZZ_CHECK(cfg.Load() == 1);

    uint8_t stored[CSettingCfg::kFileSize];
    cfg.Store(stored);
    if (size >= CSettingCfg::kFileSize) {
        FUZZ_CHECK(std::memcmp(stored, data, sizeof stored) == 0);
    } else {
        uint8_t defaults[CSettingCfg::kFileSize];
        CSettingCfg().Store(defaults);
        FUZZ_CHECK(std::memcmp(stored, defaults, sizeof stored) == 0);
    }

    int32_t values[std::size(kTables)];
    for (uint16_t kind = 0; kind < std::size(kTables); ++kind) {
        values[kind] = cfg.LineValue(kind);
    }
    for (uint16_t kind = 0; kind < std::size(kTables); ++kind) {
        const Table& table = kTables[kind];
        const int32_t index = cfg.*table.index;
        FUZZ_CHECK(IsValueOf(table, values[kind]));
        if (index >= 0 && index < table.count) {
            FUZZ_CHECK(values[kind] == table.rows[index].value);
        }
        const OptionRow* rows = nullptr;
        uint16_t count = 0;
        uint16_t low = 0;
        FUZZ_CHECK(cfg.GetOptionTable(kind, &rows, &count, &low) == 1);
        FUZZ_CHECK(rows == table.rows && count == table.count);
        FUZZ_CHECK(low == static_cast<uint16_t>(index & 0xFFFF));
    }
    return 0;
}
