#pragma once
// The user's choice of COM port and line settings: six row indices into six
// fixed option tables, stored as the 24-byte file LCom.cfg in the settings
// directory (six little-endian int32: port, baud, data bits, flow, parity,
// stop bits). A record lives for one operation: construct, Load, use, drop.

#include <cstdint>
#include <string>

#include "serial/LineSettings.h"

struct OptionRow {
    int32_t id;
    char label[32];
    int32_t value;
};

enum OptionKind : uint16_t {
    kOptionPort = 0,
    kOptionBaud = 1,
    kOptionDataBits = 2,
    kOptionParity = 3,
    kOptionStopBits = 4,
    kOptionFlow = 5,
};

extern const OptionRow PortOptions[2];
extern const OptionRow BaudOptions[15];
extern const OptionRow DataBitsOptions[4];
extern const OptionRow ParityOptions[3];
extern const OptionRow StopBitsOptions[3];
extern const OptionRow FlowOptions[3];

class CSettingCfg {
public:
    static constexpr unsigned kFileSize = 24;

    CSettingCfg() = default;
    virtual ~CSettingCfg() = default;

    void SetIndices(int port, int baud, int dataBits, int parity, int stopBits, int flow);
    // The value column of table kind (0..5) at the stored index; an index
    // outside its table gives that table's default row. 0 for other kinds.
    int32_t LineValue(uint16_t kind) const;
    // The six values as the port takes them; the flow choice becomes its
    // code (FlowCodeOfChoice).
    LineSettings GetLineSettings() const;
    // Kinds 0..5: the table, its row count and the low 16 bits of the stored
    // index (which may lie outside the table). Other kinds set nothing. Always 1.
    int GetOptionTable(uint16_t kind, const OptionRow** rows, uint16_t* count,
                       uint16_t* index) const;

    // The settings file's full path.
    static std::string GetFilePath();
    // 1 when the file was opened (a short file gives the defaults), 0 when not.
    int Load();
    // After Load: why the file's indices were not used, for people to read
    // ("/home/u/.config/dvkova/LCom.cfg: 23 bytes, not 24: using the
    // defaults"); empty when they were, or when there is no file.
    const std::string& LoadProblem() const { return m_loadProblem; }
    // 1 when written whole; 0 on failure, the old file untouched (written to a
    // temporary file and renamed over it).
    int Save() const;

    // The 24 bytes of the file, and back (a short input gives the defaults).
    void Store(uint8_t out[kFileSize]) const;
    void LoadBytes(const uint8_t* bytes, size_t count);

    int32_t m_portIndex = 0;
    int32_t m_baudIndex = 13;
    int32_t m_dataBitsIndex = 3;
    int32_t m_flowIndex = 0;
    int32_t m_parityIndex = 0;
    int32_t m_stopBitsIndex = 0;

private:
    std::string m_loadProblem;
};
