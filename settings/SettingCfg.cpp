#include "SettingCfg.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "SettingsDir.h"
#include "SettingsFileIo.h"

namespace {

// One entry per OptionKind, in kind order.
struct TableInfo {
    const OptionRow* rows;
    uint16_t count;
    int32_t CSettingCfg::*index;
};

const TableInfo kTables[] = {
    {PortOptions, std::size(PortOptions), &CSettingCfg::m_portIndex},
    {BaudOptions, std::size(BaudOptions), &CSettingCfg::m_baudIndex},
    {DataBitsOptions, std::size(DataBitsOptions), &CSettingCfg::m_dataBitsIndex},
    {ParityOptions, std::size(ParityOptions), &CSettingCfg::m_parityIndex},
    {StopBitsOptions, std::size(StopBitsOptions), &CSettingCfg::m_stopBitsIndex},
    {FlowOptions, std::size(FlowOptions), &CSettingCfg::m_flowIndex},
};

// A fresh record holds the default rows.
const CSettingCfg kDefaults;

// A damaged file or a dialog list without a selection (-1) can leave an index
// outside its table; the default row stands in rather than reading past it.
int32_t ValueAt(const TableInfo& table, int32_t index) {
    if (index < 0 || index >= table.count) {
        index = kDefaults.*table.index;
    }
    return table.rows[index].value;
}

// The file order: port, baud, data bits, flow, parity, stop bits.
constexpr int32_t CSettingCfg::*kFileOrder[] = {
    &CSettingCfg::m_portIndex, &CSettingCfg::m_baudIndex,   &CSettingCfg::m_dataBitsIndex,
    &CSettingCfg::m_flowIndex, &CSettingCfg::m_parityIndex, &CSettingCfg::m_stopBitsIndex,
};
static_assert(std::size(kFileOrder) * 4 == CSettingCfg::kFileSize);

} // namespace

void CSettingCfg::SetIndices(int port, int baud, int dataBits, int parity, int stopBits, int flow) {
    m_portIndex = port;
    m_baudIndex = baud;
    m_dataBitsIndex = dataBits;
    m_parityIndex = parity;
    m_stopBitsIndex = stopBits;
    m_flowIndex = flow;
}

int32_t CSettingCfg::LineValue(uint16_t kind) const {
    if (kind >= std::size(kTables)) {
        return 0;
    }
    return ValueAt(kTables[kind], this->*kTables[kind].index);
}

// Every table value fits its field: the largest speed is 256000, the other
// values are 0 to 8.
LineSettings CSettingCfg::GetLineSettings() const {
    LineSettings settings;
    settings.portNumber = static_cast<uint8_t>(LineValue(kOptionPort));
    settings.line.baudRate = static_cast<uint32_t>(LineValue(kOptionBaud));
    settings.line.dataBits = static_cast<uint8_t>(LineValue(kOptionDataBits));
    settings.line.parity = static_cast<uint8_t>(LineValue(kOptionParity));
    settings.line.stopBits = static_cast<uint8_t>(LineValue(kOptionStopBits));
    settings.line.flowControl = FlowCodeOfChoice(LineValue(kOptionFlow));
    return settings;
}

int CSettingCfg::GetOptionTable(uint16_t kind, const OptionRow** rows, uint16_t* count,
                                uint16_t* index) const {
    if (kind >= std::size(kTables)) {
        return 1;
    }
    const TableInfo& table = kTables[kind];
    if (rows != nullptr) {
        *rows = table.rows;
    }
    if (count != nullptr) {
        *count = table.count;
    }
    if (index != nullptr) {
        *index = static_cast<uint16_t>(this->*table.index & 0xFFFF);
    }
    return 1;
}

std::string CSettingCfg::GetFilePath() {
    return SettingsDirectory() + "/LCom.cfg";
}

int CSettingCfg::Load() {
    uint8_t bytes[kFileSize];
    const std::string path = GetFilePath();
    const long got = ReadFileStart(path, bytes, sizeof bytes);
    const int err = errno;
    m_loadProblem.clear();
    if (got == kFileNotOpened) {
        return 0;
    }
    // A short file or a read error gives the defaults, yet the file was opened.
    LoadBytes(bytes, got < 0 ? 0 : static_cast<size_t>(got));
    if (got < 0) {
        m_loadProblem = path + ": " + std::strerror(err) + ": using the defaults";
    } else if (got < static_cast<long>(kFileSize)) {
        m_loadProblem = path + ": " + std::to_string(got) + (got == 1 ? " byte" : " bytes") +
                        ", not " + std::to_string(kFileSize) + ": using the defaults";
    }
    return 1;
}

int CSettingCfg::Save() const {
    if (!EnsureSettingsDirectory()) {
        return 0;
    }
    uint8_t bytes[kFileSize];
    Store(bytes);
    return ReplaceFileAtomically(GetFilePath(), bytes, sizeof bytes) ? 1 : 0;
}

void CSettingCfg::Store(uint8_t out[kFileSize]) const {
    for (size_t i = 0; i < std::size(kFileOrder); ++i) {
        const auto value = static_cast<uint32_t>(this->*kFileOrder[i]);
        for (size_t b = 0; b < 4; ++b) {
            out[i * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
}

void CSettingCfg::LoadBytes(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count < kFileSize) {
        // Nothing half-read survives: every field goes back to its default.
        SetIndices(kDefaults.m_portIndex, kDefaults.m_baudIndex, kDefaults.m_dataBitsIndex,
                   kDefaults.m_parityIndex, kDefaults.m_stopBitsIndex, kDefaults.m_flowIndex);
        return;
    }
    for (size_t i = 0; i < std::size(kFileOrder); ++i) {
        uint32_t value = 0;
        for (size_t b = 0; b < 4; ++b) {
            value |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
        }
        this->*kFileOrder[i] = static_cast<int32_t>(value);
    }
}
