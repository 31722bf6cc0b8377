// The settings record: option tables, line values, and the 24-byte file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Six int32 little-endian values, as the file holds them.
Bytes FileBytes(std::initializer_list<int32_t> values) {
    // Each value goes out lowest byte first, four bytes at a time, so six values make the 24 bytes
    // of a whole file. -7 becomes F9 FF FF FF, and 0x10001 becomes 01 00 01 00.
    Bytes out;
    for (int32_t v : values) {
        // Shifting the unsigned form gives the two's complement bytes of a negative index without
        // shifting a negative number.
        const auto u = static_cast<uint32_t>(v);
        for (int b = 0; b < 4; ++b) {
            out.push_back(static_cast<uint8_t>(u >> (8 * b)));
        }
    }
    return out;
}

// The record's LineSettings, flat; flow is the port's code (FlowCode).
struct Line {
    // Looked-up values, not table indices, in the order SetIndices takes its arguments. The file's
    // order is different: there flow comes before parity.
    int port, baud, dataBits, parity, stopBits, flow;
    bool operator==(const Line&) const = default;
};

// gtest finds this operator by argument-dependent lookup, so a failed comparison prints six
// readable numbers.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.port << ',' << l.baud << ',' << l.dataBits << ',' << l.parity << ','
              << l.stopBits << ',' << l.flow;
}

Line LineOf(const CSettingCfg& cfg) {
    const LineSettings s = cfg.GetLineSettings();
    return {s.portNumber,    static_cast<int>(s.line.baudRate),
            s.line.dataBits, s.line.parity,
            s.line.stopBits, s.line.flowControl};
}

// What the default indices 0, 13, 3, 0, 0, 0 look up to: port row 0 is COM1, baud row 13 is
// 115200, and data bits row 3 is 8.
const Line kDefaultLine{1, 115200, 8, 0, 0, 0};

// Indices in file order: port, baud, data bits, flow, parity, stop bits.
std::vector<int32_t> FileOrder(const CSettingCfg& c) {
    // Flow is fourth here but last in SetIndices, so the same record reads differently in the two
    // orders: SetIndices(1, 6, 3, 2, 2, 1) gives 1, 6, 3, 1, 2, 2.
    return {c.m_portIndex, c.m_baudIndex,   c.m_dataBitsIndex,
            c.m_flowIndex, c.m_parityIndex, c.m_stopBitsIndex};
}

const std::vector<int32_t> kDefaultIndices{0, 13, 3, 0, 0, 0};

// Points the settings directory at a fresh temporary directory (not yet made).
class SettingsFile : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, and also after a failed or skipped test, so
    // the permissions are back before m_root goes.
    void TearDown() override {
        // A test may leave the directory read-only; it must still be removed.
        std::error_code ec;
        // The error_code form does not throw when the directory was never made, as in the tests
        // that touch no file.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    }

    void WriteFile(const Bytes& bytes) {
        fs::create_directories(m_dir);
        WriteBytes(m_file.string(), bytes);
    }

    Bytes ReadFile() const { return ReadBytes(m_file.string()); }

    // Throws if the directory does not exist. The iterator gives no fixed order, so a comparison
    // with more than one expected name would have to sort first.
    std::vector<std::string> DirEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Declaration order matters: the variable and both paths below are built from m_root, so it
    // has to be constructed first. Members go in reverse order, so the environment is restored
    // before the directory object ends.
    TempDir m_root{"dvkova-settings"};
    ScopedEnv m_xdg{"XDG_CONFIG_HOME", m_root.Path()};
    fs::path m_dir = fs::path(m_root.Path()) / "dvkova";
    fs::path m_file = m_dir / "LCom.cfg";
};

TEST_F(SettingsFile, PathLiesInSettingsDirectory) {
    EXPECT_EQ(CSettingCfg::GetFilePath(), m_file.string());
    EXPECT_EQ(SettingsDirectory(), m_dir.string());
}

TEST_F(SettingsFile, NoFileKeepsRecordAndReturnsZero) {
    CSettingCfg fresh;
    EXPECT_EQ(fresh.Load(), 0);
    EXPECT_EQ(FileOrder(fresh), kDefaultIndices);
    EXPECT_EQ(LineOf(fresh), kDefaultLine);

    // Indices other than the defaults tell a record left alone from one reset to the defaults,
    // which the fresh record above cannot show.
    CSettingCfg set;
    set.SetIndices(1, 6, 3, 2, 2, 1);
    EXPECT_EQ(set.Load(), 0);
    EXPECT_EQ(FileOrder(set), (std::vector<int32_t>{1, 6, 3, 1, 2, 2})) << "record unchanged";
}

TEST_F(SettingsFile, DefaultsStoreAsTheirBytes) {
    const Bytes want = FileBytes({0, 13, 3, 0, 0, 0});
    uint8_t stored[CSettingCfg::kFileSize];
    CSettingCfg().Store(stored);
    EXPECT_EQ(Bytes(stored, stored + sizeof stored), want);

    // The fixture only names the directory. Were it already there, the Save below would not show
    // that it creates it.
    ASSERT_FALSE(fs::exists(m_dir));
    EXPECT_EQ(CSettingCfg().Save(), 1) << "the directory is created on first save";
    EXPECT_EQ(ReadFile(), want);
}

TEST_F(SettingsFile, SaveWritesFileOrderAndLoadsBack) {
    CSettingCfg cfg;
    cfg.SetIndices(1, 6, 3, 2, 2, 1); // port, baud, data bits, parity, stop bits, flow
    ASSERT_EQ(cfg.Save(), 1);
    EXPECT_EQ(ReadFile(), FileBytes({1, 6, 3, 1, 2, 2})) << "flow comes before parity";
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"LCom.cfg"}) << "no temporary left";

    CSettingCfg loaded;
    EXPECT_EQ(loaded.Load(), 1);
    EXPECT_EQ(FileOrder(loaded), FileOrder(cfg));
    // Port row 1 is COM2, baud row 6 is 9600 and data bits row 3 is 8. Flow choice 1 comes out as
    // the port's own XOn/XOff code, not as the index.
    EXPECT_EQ(LineOf(loaded), (Line{2, 9600, 8, 2, 2, kFlowXonXoff}));
}

TEST_F(SettingsFile, LoadTakesTheFirst24BytesOrAllDefaults) {
    Bytes tenBytes = FileBytes({1, 6, 3});
    // Cuts the third value in half but leaves the first two whole, so a load that kept whatever
    // values it could read would show up as 1, 6 instead of the defaults.
    tenBytes.resize(10);
    Bytes thirtyBytes = FileBytes({1, 14, 2, 2, 1, 1});
    // Six more bytes follow a complete record; they must be neither read as settings nor reported
    // as a problem.
    thirtyBytes.insert(thirtyBytes.end(), {9, 9, 9, 9, 9, 9});
    Bytes twentyThree = FileBytes({1, 14, 2, 2, 1, 1});
    twentyThree.pop_back();
    const std::string path = m_file.string();
    const struct {
        const char* name;
        Bytes file;
        std::vector<int32_t> indices; // file order
        std::string problem;          // what the user is told
    } cases[] = {
        {"empty", {}, kDefaultIndices, path + ": 0 bytes, not 24: using the defaults"},
        {"10 bytes, first index 1", tenBytes, kDefaultIndices,
         path + ": 10 bytes, not 24: using the defaults"},
        {"23 bytes", twentyThree, kDefaultIndices, path + ": 23 bytes, not 24: using the defaults"},
        {"exactly 24", FileBytes({1, 14, 2, 2, 1, 1}), {1, 14, 2, 2, 1, 1}, ""},
        {"30 bytes", thirtyBytes, {1, 14, 2, 2, 1, 1}, ""},
        {"values not range-tested",
         FileBytes({-1, 99, 4, 3, -7, 0x10001}),
         {-1, 99, 4, 3, -7, 0x10001},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        CSettingCfg cfg;
        cfg.SetIndices(1, 1, 1, 1, 1, 1); // must not survive a load
        // A file of the wrong length still counts as loaded: Load returns 1 and only LoadProblem
        // tells that the defaults were taken. 0 is for a file that could not be opened, as when it
        // is missing.
        EXPECT_EQ(cfg.Load(), 1);
        EXPECT_EQ(FileOrder(cfg), c.indices);
        EXPECT_EQ(cfg.LoadProblem(), c.problem);
    }
}

TEST_F(SettingsFile, SaveReplacesLongerFileAndKeepsItsMode) {
    WriteFile(Bytes(100, 0xAB));
    // Under the common umask of 022 a newly created file would get at most 0644, so 0640 shows
    // that the mode was carried over.
    ASSERT_EQ(::chmod(m_file.c_str(), 0640), 0);
    CSettingCfg cfg;
    cfg.SetIndices(1, 14, 0, 1, 1, 2);
    ASSERT_EQ(cfg.Save(), 1);
    // Flow 2, given last to SetIndices, lands in fourth place. An exact match also shows that none
    // of the 0xAB bytes remain.
    EXPECT_EQ(ReadFile(), FileBytes({1, 14, 0, 2, 1, 1}));
    EXPECT_EQ(fs::file_size(m_file), 24u);
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SettingsFile, DirectoryInPlaceOfFileIsNotOpened) {
    // Makes a directory under the settings file's own name, together with its parent.
    fs::create_directories(m_file);
    CSettingCfg cfg;
    cfg.SetIndices(1, 2, 2, 1, 1, 1);
    EXPECT_EQ(cfg.Load(), 0);
    EXPECT_EQ(FileOrder(cfg), (std::vector<int32_t>{1, 2, 2, 1, 1, 1}));
    EXPECT_EQ(cfg.Save(), 0) << "a directory is not replaced";
    EXPECT_TRUE(fs::is_directory(m_file));
}

TEST_F(SettingsFile, SaveFailsWhenSettingsDirectoryIsAFile) {
    // A regular file where the directory should be stops even root.
    const Bytes content{'k', 'e', 'e', 'p'};
    {
        // The inner block closes the stream, so the four bytes are on disk before Save runs.
        std::ofstream out(m_dir, std::ios::binary);
        out.write("keep", 4);
    }
    EXPECT_EQ(CSettingCfg().Save(), 0);
    ASSERT_TRUE(fs::is_regular_file(m_dir));
    std::ifstream in(m_dir, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), content);
}

TEST_F(SettingsFile, SaveIntoReadOnlyDirectoryKeepsOldFile) {
    const Bytes old = FileBytes({1, 6, 3, 1, 2, 2});
    WriteFile(old);
    // Without write permission no entry can be created, renamed or removed in the directory, while
    // the file already in it stays readable for the check below.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0500), 0);
    const fs::path probe = m_dir / "probe";
    // Root is not held back by the mode bits, so the probe tries a real write instead of asking
    // for the user id.
    if (std::ofstream(probe).good()) {
        fs::remove(probe);
        GTEST_SKIP() << "this user writes into a read-only directory (root)";
    }
    EXPECT_EQ(CSettingCfg().Save(), 0);
    EXPECT_EQ(ReadFile(), old);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"LCom.cfg"});
}

TEST_F(SettingsFile, WriteFailureLeavesOldFileWhole) {
    // A file-size limit of 10 bytes cuts the 24-byte write short, as a full
    // disk would; the old file must survive and no half-file be left.
    const Bytes old = FileBytes({1, 6, 3, 1, 2, 2});
    WriteFile(old);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that Save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops. The hard limit stays, so an ordinary user may raise the soft one
    // again afterwards.
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after limit and handler are restored: a failure report
    // written to a redirected log would otherwise meet the 10-byte limit itself.
    const int result = CSettingCfg().Save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(), old);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"LCom.cfg"});
}

// --- option tables and lookups (no file) ---

TEST(SettingCfg, OptionTablesHoldTheirRows) {
    const struct {
        uint16_t kind;
        uint16_t count;
        std::vector<std::string> labels;
        std::vector<int32_t> values;
    } tables[] = {
        {kOptionPort, 2, {"COM1", "COM2"}, {1, 2}},
        {kOptionBaud,
         15,
         {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400",
          "56000", "57600", "115200", "256000"},
         {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 56000, 57600, 115200,
          256000}},
        {kOptionDataBits, 4, {"5", "6", "7", "8"}, {5, 6, 7, 8}},
        {kOptionParity, 3, {"None", "Odd", "Even"}, {0, 1, 2}},
        {kOptionStopBits, 3, {"1", "1.5", "2"}, {0, 1, 2}},
        {kOptionFlow, 3, {"None", "XOn/XOff", "Hardware"}, {0, 1, 2}},
    };
    const CSettingCfg cfg;
    for (const auto& t : tables) {
        SCOPED_TRACE(t.kind);
        const OptionRow* rows = nullptr;
        uint16_t count = 0;
        uint16_t index = 0;
        EXPECT_EQ(cfg.GetOptionTable(t.kind, &rows, &count, &index), 1);
        // An assertion, not an expectation, because the loop below uses this count to index the
        // expected labels and values.
        ASSERT_EQ(count, t.count);
        ASSERT_NE(rows, nullptr);
        for (uint16_t i = 0; i < count; ++i) {
            const OptionRow& row = rows[i];
            // The last baud row breaks the pattern: it is row 14 but carries id 15, so an id
            // cannot stand in for a row index.
            const int32_t wantId = (t.kind == kOptionBaud && i == 14) ? 15 : i;
            EXPECT_EQ(row.id, wantId) << "row " << i;
            EXPECT_STREQ(row.label, t.labels[i].c_str()) << "row " << i;
            EXPECT_EQ(row.value, t.values[i]) << "row " << i;
            const size_t len = std::strlen(row.label);
            // The string comparison stops at the first NUL, so the rest of the fixed-size label is
            // checked byte by byte for zero padding.
            for (size_t k = len; k < sizeof row.label; ++k) {
                EXPECT_EQ(row.label[k], '\0') << "row " << i << " byte " << k;
            }
        }
    }
}

TEST(SettingCfg, GetOptionTableGivesStoredIndexLow16Bits) {
    CSettingCfg cfg;
    // Data bits -1 and parity 0x10002 do not fit in 16 bits: their low halves are 0xFFFF and 2,
    // which is what the table call hands out.
    cfg.SetIndices(1, 14, -1, 0x10002, 1, 2);
    const struct {
        uint16_t kind;
        const OptionRow* table;
        uint16_t index;
    } cases[] = {
        {kOptionPort, PortOptions, 1},
        {kOptionBaud, BaudOptions, 14},
        {kOptionDataBits, DataBitsOptions, 0xFFFF},
        {kOptionParity, ParityOptions, 2},
        {kOptionStopBits, StopBitsOptions, 1},
        {kOptionFlow, FlowOptions, 2},
    };
    for (const auto& c : cases) {
        const OptionRow* rows = nullptr;
        uint16_t count = 0;
        uint16_t index = 0;
        cfg.GetOptionTable(c.kind, &rows, &count, &index);
        // Compares addresses: the caller gets the shared table itself, not a copy of it.
        EXPECT_EQ(rows, c.table) << "kind " << c.kind;
        EXPECT_EQ(index, c.index) << "kind " << c.kind;
    }
}

TEST(SettingCfg, UnknownKindSetsNothing) {
    const CSettingCfg cfg;
    const OptionRow sentinelRow{};
    const OptionRow* rows = &sentinelRow;
    uint16_t count = 777;
    uint16_t index = 555;
    for (uint16_t kind : {uint16_t{6}, uint16_t{0xFFFF}}) {
        // The result is 1 for an unknown kind too, so it does not tell a caller whether the
        // outputs were set. Only values put there beforehand do.
        EXPECT_EQ(cfg.GetOptionTable(kind, &rows, &count, &index), 1);
        EXPECT_EQ(rows, &sentinelRow);
        EXPECT_EQ(count, 777);
        EXPECT_EQ(index, 555);
    }
}

TEST(SettingCfg, LineValuesLookUpEachTable) {
    // The last rows cover the edges. Index 2, 15, 4, 3, 3, 3 is one past each table, and baud 15
    // falls back although a row with id 15 exists, so lookup goes by position. In the mixed row
    // only baud, parity and flow fall back, while port, data bits and stop bits keep their
    // choices.
    const struct {
        int port, baud, dataBits, parity, stopBits, flow; // indices, SetIndices order
        Line want;
    } cases[] = {
        {0, 13, 3, 0, 0, 0, kDefaultLine},
        // Baud row 14 is the id-15 row; flow choice 2 (Hardware) is code 1.
        {1, 14, 0, 2, 1, 2, {2, 256000, 5, 2, 1, kFlowHardware}},
        // Flow choice 1 (XOn/XOff) is code 4.
        {0, 0, 2, 1, 2, 1, {1, 110, 7, 1, 2, kFlowXonXoff}},
        // Outside a table: that field's default row.
        {-1, -1, -1, -1, -1, -1, kDefaultLine},
        {99, 99, 99, 99, 99, 99, kDefaultLine},
        {2, 15, 4, 3, 3, 3, kDefaultLine},
        {1, 99, 0, -1, 1, 7, {2, 115200, 5, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        CSettingCfg cfg;
        cfg.SetIndices(c.port, c.baud, c.dataBits, c.parity, c.stopBits, c.flow);
        EXPECT_EQ(LineOf(cfg), c.want) << "indices " << c.port << ',' << c.baud << ',' << c.dataBits
                                       << ',' << c.parity << ',' << c.stopBits << ',' << c.flow;
    }
}

TEST(SettingCfg, LoadBytesNeedsAll24) {
    const Bytes full = FileBytes({1, 6, 3, 1, 2, 2});
    CSettingCfg cfg;
    cfg.LoadBytes(full.data(), full.size());
    EXPECT_EQ(FileOrder(cfg), (std::vector<int32_t>{1, 6, 3, 1, 2, 2}));
    // The previous load left other indices in the record, so this shows that short input resets
    // all six instead of leaving them as they were.
    cfg.LoadBytes(full.data(), 23);
    EXPECT_EQ(FileOrder(cfg), kDefaultIndices);
    // Moves the record off the defaults again; otherwise the null case below would pass even if it
    // did nothing.
    cfg.SetIndices(1, 1, 1, 1, 1, 1);
    cfg.LoadBytes(nullptr, 24);
    EXPECT_EQ(FileOrder(cfg), kDefaultIndices);
}

} // namespace
