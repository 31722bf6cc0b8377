// The serial-number source with the station's ledger: every record goes out
// once, over restarts, kills, other paths, copies, moves, links, other
// accounts, other processes and lists rewritten in use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "link/image/Sha256.h"
#include "link/platform/FileCalls.h"
#include "link/serialno/SerialLedger.h"
#include "link/serialno/SerialNoSource.h"
#include "settings/LedgerPlace.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Take = CSerialNoSource::Take;
using ::testing::HasSubstr;

// "1000001,7\n" ... for count records from first on.
std::string MakeList(int32_t first, int count, int32_t second = 7) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(first + i) + "," + std::to_string(second) + "\n";
    }
    return text;
}

// Rewrites a file in place (same inode), as an editor that saves over it does.
void OverwriteInPlace(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> LedgerLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs body in a child process whose standard output is a pipe; the pipe's
// read end and the child's pid come back.
pid_t Fork(const std::function<void(int out)>& body, int* readFd) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    *readFd = fds[0];
    return pid;
}

// One line per record, each line in one write: a kill cannot split it.
void TakeAndReport(const std::string& path, const std::string& ledger, int out) {
    CSerialNoSource source;
    source.SetPath(path);
    source.SetLedger(ledger);
    while (source.TakeRecord("COM" + std::to_string(getpid())) == Take::Taken) {
        const std::string line = FormatSerialRecord(source.Last().record) + "\n";
        if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return;
        }
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

class SerialNoSourceTest : public ::testing::Test {
protected:
    // A source on path with the test's own ledger (and settings directory,
    // where older ledgers may lie).
    void Use(CSerialNoSource& source, const std::string& path) {
        source.SetPath(path);
        source.SetLedger(m_ledger);
        source.SetFallbackDirectory(m_temp.File("settings"));
    }

    // Takes records until none is left; their "first,second" in order.
    std::vector<std::string> TakeAll(const std::string& path, const std::string& port = "COM1") {
        CSerialNoSource source;
        Use(source, path);
        std::vector<std::string> taken;
        while (source.TakeRecord(port) == Take::Taken && taken.size() < 100000) {
            taken.push_back(FormatSerialRecord(source.Last().record));
        }
        return taken;
    }

    std::string Take1(const std::string& path) {
        CSerialNoSource source;
        Use(source, path);
        EXPECT_EQ(source.TakeRecord("COM1"), Take::Taken) << source.Problem();
        return FormatSerialRecord(source.Last().record);
    }

    TempDir m_temp;
    std::string m_list = m_temp.WriteFile("list.ser", MakeList(1000001, 5));
    std::string m_ledger = m_temp.File("station/issued.ledger");
};

TEST_F(SerialNoSourceTest, PacksEachRecordWithItsChecksum) {
    const struct {
        const char* line;
        Bytes packed;
    } cases[] = {
        {"1,2\n", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0xBC}},
        {"-1,0\n", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40}},
        {"1000001,7\n", {0x00, 0x0F, 0x42, 0x41, 0x00, 0x00, 0x00, 0x07, 0xEF, 0x8D}},
        {"2147483647,-2147483648\n", {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xB0, 0x61}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CSerialNoSource source;
        Use(source, m_temp.WriteFile("one" + std::to_string(n++) + ".ser", c.line));
        ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken) << source.Problem();
        ASSERT_TRUE(source.HasRecord());
        const uint8_t* record = source.GetRecord();
        EXPECT_EQ(Bytes(record, record + CSerialNoSource::kPackedLength), c.packed);
        EXPECT_TRUE(std::all_of(record + CSerialNoSource::kPackedLength,
                                record + CSerialNoSource::kRecordSize,
                                [](uint8_t b) { return b == 0; }));
    }
}

// Each record once, in list order, written to the ledger beside the list
// before it is handed out; then the list says it is used up.
TEST_F(SerialNoSourceTest, HandsOutEachRecordOnceAndKeepsItInTheLedger) {
    CSerialNoSource source;
    Use(source, m_list);
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(source.TakeRecord("COM3 (/dev/ttyUSB0)"), Take::Taken) << source.Problem();
        EXPECT_EQ(source.Last().record, (SerialListRecord{int32_t(1000001 + i), 7}));
        EXPECT_EQ(source.Last().ordinal, i + 1);
        EXPECT_EQ(source.Last().total, 5u);
        EXPECT_EQ(source.Last().left, 4 - i);
        const std::vector<std::string> lines = LedgerLines(m_ledger);
        ASSERT_EQ(lines.size(), i + 1) << "in the ledger before it goes out";
        // record, local time, host, port, list name, 12 hex digits of the list's SHA-256
        EXPECT_THAT(
            lines.back(),
            ::testing::MatchesRegex(
                "100000[1-5],7\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[-+][0-9]{4}"
                "\t" +
                HostName() + "\tCOM3 \\(/dev/ttyUSB0\\)\tlist.ser\t" +
                CSha256::HexOf(reinterpret_cast<const uint8_t*>(MakeList(1000001, 5).data()),
                               MakeList(1000001, 5).size())
                    .substr(0, 12)));
    }
    EXPECT_EQ(source.LedgerWhere(), m_ledger);
    EXPECT_FALSE(fs::exists(m_list + ".issued")) << "nothing is written beside the list";
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(source.TakeRecord("COM3"), Take::Exhausted);
        EXPECT_EQ(source.Problem(), "all 5 records issued");
        EXPECT_FALSE(source.HasRecord());
    }
    const Bytes list = ReadBytes(m_list);
    EXPECT_EQ(std::string(list.begin(), list.end()), MakeList(1000001, 5))
        << "the list is never written";
}

// The ledger is keyed by the record: a restart, any path to the list, a
// hard link, a copy and a move all go on where it stands; deleting the
// ledger starts over.
TEST_F(SerialNoSourceTest, AnyPathCopyLinkOrMoveOfTheListGoesOnWhereTheLedgerStands) {
    fs::create_directory(m_temp.File("sub"));
    fs::create_directory(m_temp.File("elsewhere"));
    fs::create_symlink(m_list, m_temp.File("link.ser"));
    fs::create_hard_link(m_list, m_temp.File("hard.ser"));
    fs::copy_file(m_list, m_temp.File("elsewhere/copy.ser"));
    std::vector<std::string> taken;
    for (const std::string& path :
         {m_list, m_temp.File("link.ser"), m_temp.File("hard.ser"), m_temp.File("sub/../list.ser"),
          m_temp.File("elsewhere/copy.ser")}) {
        taken.push_back(Take1(path)); // a fresh source each time: a restart
    }
    fs::rename(m_list, m_temp.File("elsewhere/moved.ser"));
    CSerialNoSource source;
    Use(source, m_temp.File("elsewhere/moved.ser"));
    EXPECT_EQ(source.TakeRecord("COM1"), Take::Exhausted);
    EXPECT_EQ(source.Problem(), "all 5 records issued");
    EXPECT_EQ(taken, (std::vector<std::string>{"1000001,7", "1000002,7", "1000003,7", "1000004,7",
                                               "1000005,7"}));

    fs::remove(m_ledger);
    EXPECT_EQ(Take1(m_temp.File("hard.ser")), "1000001,7");
}

// A batch saved over the list while it is in use: the next record comes from
// the new text, checked against the ledger, never from a mix of the two.
TEST_F(SerialNoSourceTest, AListRewrittenInUseServesTheNewTextPastTheLedger) {
    EXPECT_EQ(Take1(m_list), "1000001,7");
    EXPECT_EQ(Take1(m_list), "1000002,7");
    // Same inode, and the new text is shorter than where the reader stood.
    OverwriteInPlace(m_list, "1000001,7\n1000410,9\n");
    EXPECT_EQ(TakeAll(m_list), (std::vector<std::string>{"1000410,9"}));
    // Replaced by a new file (a new inode) holding an issued record in the middle.
    const std::string next = m_temp.WriteFile("next.ser", "2000001,1\n1000002,7\n2000002,1\n");
    fs::rename(next, m_list);
    EXPECT_EQ(TakeAll(m_list), (std::vector<std::string>{"2000001,1", "2000002,1"}));
}

// A record listed twice is one record: it goes out once and is counted once.
TEST_F(SerialNoSourceTest, ARecordListedTwiceGoesOutOnceAndCountsOnce) {
    const std::string list = m_temp.WriteFile("twice.ser", "1,1\n2,2\n1,1\n3,3\n");
    CSerialNoSource source;
    Use(source, list);
    ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken);
    EXPECT_EQ(source.Last().total, 3u);
    EXPECT_EQ(source.Last().left, 2u);
    ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken);
    ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken);
    EXPECT_EQ(source.Last().record, (SerialListRecord{3, 3}));
    EXPECT_EQ(source.Last().ordinal, 3u) << "the place among the list's different records";
    EXPECT_EQ(source.Last().left, 0u);
    EXPECT_EQ(source.TakeRecord("COM1"), Take::Exhausted);
    EXPECT_EQ(source.Problem(), "all 3 records issued");
    const std::string dup = m_temp.WriteFile("dup.ser", "7,7\n8,8\n7,7\n");
    Use(source, dup);
    ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken);
    ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken);
    EXPECT_EQ(source.TakeRecord("COM1"), Take::Exhausted);
    EXPECT_EQ(source.Problem(), "all 2 records issued");
}

// Nothing is taken from a list that cannot be used, and the source says why.
TEST_F(SerialNoSourceTest, AListThatCannotBeUsedGivesNoRecord) {
    const std::string fifo = m_temp.File("fifo.ser");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        Take result;
        std::string problem;
    } cases[] = {
        {"no path", "", Take::NoList, "no serial-number list chosen"},
        {"missing", m_temp.File("gone.ser"), Take::NoList, "No such file or directory"},
        {"a FIFO nobody writes", fifo, Take::NotAList,
         "a FIFO (named pipe), not a serial-number list"},
        {"a directory", m_temp.Path(), Take::NotAList, "a directory, not a serial-number list"},
        {"a device", "/dev/null", Take::NotAList, "a device, not a serial-number list"},
        {"a bad line", m_temp.WriteFile("bad.ser", "1,2\n3,4\n5;6\n"), Take::BadList,
         "line 3: ';' where a comma belongs"},
        {"an empty list", m_temp.WriteFile("empty.ser", "\n\n"), Take::Exhausted,
         "the list holds no record"},
    };
    const std::string good = m_temp.WriteFile("good.ser", MakeList(1, 20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSerialNoSource source;
        Use(source, good);
        ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken) << "a good record first";
        source.SetPath(c.path);
        EXPECT_EQ(source.TakeRecord("COM1"), c.result);
        EXPECT_EQ(source.Problem(), c.problem);
        EXPECT_FALSE(source.HasRecord()) << "the last STB's record is not kept for the next";
        EXPECT_EQ(Bytes(source.GetRecord(), source.GetRecord() + 10), Bytes(10, 0));
    }
    EXPECT_EQ(LedgerLines(m_ledger).size(), std::size(cases)) << "one good record per case only";
}

// A power cut can leave the last line torn or a tail of NUL bytes: it is set
// aside and cut off, so the ledger keeps working for every later take; its
// record counts when it can be read whole.
TEST_F(SerialNoSourceTest, ATornLastLineIsSetAsideAndTheLedgerKeepsWorking) {
    const std::string whole = "1000001,7\t2026-01-01T00:00:00+0000\th\tCOM1\tlist.ser\tabc\n";
    const struct {
        const char* name;
        std::string tail;
        const char* next; // the record the next take gives
    } cases[] = {
        {"record whole, time cut", "1000002,7\t2026-01-01T00", "1000003,7"},
        {"record cut", "1000002", "1000002,7"},
        {"record cut after its comma", "1000002,", "1000002,7"},
        {"a tail of NUL bytes", std::string(512, '\0'), "1000002,7"},
        {"a whole record, then NUL bytes", "1000002,7\t2026" + std::string(100, '\0'), "1000003,7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_ledger + ".torn");
        fs::create_directories(m_temp.File("station"));
        WriteText(m_ledger, whole + c.tail);
        EXPECT_EQ(Take1(m_list), c.next);
        const std::vector<std::string> taken = TakeAll(m_list);
        EXPECT_FALSE(taken.empty()) << "later takes go on";
        const Bytes ledger = ReadBytes(m_ledger);
        const std::string text(ledger.begin(), ledger.end());
        EXPECT_EQ(text.find('\0'), std::string::npos);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        for (const std::string& line : LedgerLines(m_ledger)) {
            EXPECT_THAT(line, ::testing::MatchesRegex("100000[1-5],7\t.*")) << "no torn piece";
        }
        EXPECT_EQ(LedgerLines(m_ledger).size(), 5u) << "each record once";
        const Bytes aside = ReadBytes(m_ledger + ".torn");
        EXPECT_THAT(std::string(aside.begin(), aside.end()), HasSubstr("cut from the end"));
    }
}

TEST_F(SerialNoSourceTest, ADamagedLineBeforeTheLastStopsTheListNamingIt) {
    fs::create_directories(m_temp.File("station"));
    WriteText(m_ledger, "1000001,7\nnot a record\n1000002,7\n");
    CSerialNoSource source;
    Use(source, m_list);
    EXPECT_EQ(source.TakeRecord("COM1"), Take::LedgerFailed);
    EXPECT_EQ(source.Problem(), "ledger " + m_ledger + ": line 2 is not a ledger line");
    EXPECT_FALSE(source.HasRecord());
}

// Ledgers of the older kind, one per list beside it or in the settings
// directory, are read into the station's ledger at the list's first use.
TEST_F(SerialNoSourceTest, OlderLedgersOfAListAreReadAtItsFirstUse) {
    WriteText(m_list + ".issued", "1000001,7\t2026-01-01T00:00:00+0000\tCOM1\n"
                                  "1000003,7\t2026-01-01T00:00:01+0000\tCOM1\n");
    const std::string other = m_temp.WriteFile("other.ser", "5,5\n6,6\n");
    const std::string canonical = fs::canonical(other).string();
    uint64_t hash = 0xCBF29CE484222325ULL; // how older versions named it
    for (unsigned char c : canonical) {
        hash = (hash ^ c) * 0x100000001B3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    fs::create_directories(m_temp.File("settings"));
    WriteText(m_temp.File("settings/other.ser." + std::string(hex) + ".issued"),
              "5,5\t2026-01-01T00:00:00+0000\tCOM2\n");
    EXPECT_EQ(TakeAll(m_list), (std::vector<std::string>{"1000002,7", "1000004,7", "1000005,7"}));
    EXPECT_EQ(TakeAll(other), (std::vector<std::string>{"6,6"}));
    // Now in the station's ledger: a copy of the list elsewhere knows them too.
    fs::create_directories(m_temp.File("copy"));
    fs::copy_file(m_list, m_temp.File("copy/list.ser"));
    EXPECT_TRUE(TakeAll(m_temp.File("copy/list.ser")).empty());
}

// With no ledger named, the one whoever runs the source says is the
// station's (asked when the ledger is opened), and whether it is this
// account's own; with none said, no record is taken and the problem says so.
TEST_F(SerialNoSourceTest, ALedgerNobodyNamesIsTheDefaultTheStationGives) {
    const std::string shared = m_temp.File("station.ledger");
    const std::string own = m_temp.File("own.ledger");
    const struct {
        bool given;
        DefaultLedger place;
        Take take;
        bool accountOwn;
    } cases[] = {
        {false, {}, Take::LedgerFailed, false},
        {true, {shared, true}, Take::Taken, false},
        {true, {own, false}, Take::Taken, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.place.path : "no default");
        CSerialNoSource source;
        source.SetPath(m_list);
        int asked = 0;
        if (c.given) {
            source.SetDefaultLedger([&] {
                ++asked;
                return c.place;
            });
        }
        ASSERT_EQ(source.TakeRecord("COM1"), c.take) << source.Problem();
        EXPECT_EQ(source.LedgerIsAccountOwn(), c.accountOwn);
        if (!c.given) {
            EXPECT_EQ(source.Problem(), "no serial-number ledger named");
            EXPECT_FALSE(source.HasRecord());
            continue;
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(source.LedgerWhere(), c.place.path);
        EXPECT_EQ(ReadBytes(c.place.path).empty(), false);
    }
    EXPECT_FALSE(fs::exists(m_ledger));
}

// With no ledger named, the station-wide one when it can be used, else the
// account's data directory; and a ledger is the station's for every
// account: an ordinary user and root draw from one read-only list through
// one ledger in a shared folder and no record goes twice.
TEST_F(SerialNoSourceTest, TwoAccountsOnOneListShareTheStationLedger) {
    {
        ScopedEnv data("XDG_DATA_HOME", m_temp.File("data"));
        const LedgerPlace place = DefaultLedgerPlace();
        if (!place.stationWide) {
            EXPECT_EQ(place.path, m_temp.File("data") + "/dvkova/issued.ledger");
        } else {
            EXPECT_EQ(place.path, StationLedgerPath());
        }
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second account";
    }
    fs::permissions(m_temp.Path(), fs::perms::all);
    const std::string shared = m_temp.File("shared");
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::set_gid);
    const std::string ledger = shared + "/issued.ledger";
    const std::string dir = m_temp.File("ro");
    fs::create_directory(dir);
    const std::string list = m_temp.WriteFile("ro/list.ser", MakeList(1, 40));
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    {
        CSerialNoSource source;
        source.SetPath(list);
        source.SetLedger(ledger);
        ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken) << source.Problem();
    }
    EXPECT_EQ(fs::status(ledger).permissions() & fs::perms::group_write, fs::perms::group_write)
        << "made in a setgid folder, the group may write it";
    fs::permissions(ledger, fs::perms::others_write, fs::perm_options::add);
    int fd = -1;
    const pid_t pid = Fork(
        [&](int out) {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                return;
            }
            TakeAndReport(list, ledger, out);
        },
        &fd);
    ASSERT_GT(pid, 0);
    std::vector<std::string> child = Lines(ReadAll(fd));
    waitpid(pid, nullptr, 0);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_EQ(child.size(), 39u) << "the other account took what was left";
    EXPECT_EQ(child.front(), "2,7");
    EXPECT_EQ(LedgerLines(ledger).size(), 40u);
}

// Three processes at once, each on its own copy or link of one list: every
// record goes to exactly one of them.
TEST_F(SerialNoSourceTest, ProcessesDrawingFromCopiesOfOneListAtOnceShareItOut) {
    const std::string list = m_temp.WriteFile("shared.ser", MakeList(3000001, 300));
    fs::create_symlink(list, m_temp.File("other.ser"));
    fs::copy_file(list, m_temp.File("copy.ser"));
    const std::string paths[] = {list, m_temp.File("other.ser"), m_temp.File("copy.ser")};
    std::vector<std::pair<pid_t, int>> children;
    for (const std::string& path : paths) {
        int fd = -1;
        const pid_t pid = Fork([&](int out) { TakeAndReport(path, m_ledger, out); }, &fd);
        ASSERT_GT(pid, 0);
        children.emplace_back(pid, fd);
    }
    std::multiset<std::string> all;
    for (auto [pid, fd] : children) {
        for (const std::string& record : Lines(ReadAll(fd))) {
            all.insert(record);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
    }
    EXPECT_EQ(all.size(), 300u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 300u) << "a record went twice";
    EXPECT_EQ(LedgerLines(m_ledger).size(), 300u);
}

// Killed while taking records: after a restart nothing it handed out goes
// out again, and at most the record it was taking is lost.
TEST_F(SerialNoSourceTest, AKillBetweenRecordsNeverRepeatsOne) {
    const int kRecords = 600;
    const std::string list = m_temp.WriteFile("killed.ser", MakeList(4000001, kRecords));
    int fd = -1;
    const pid_t pid = Fork([&](int out) { TakeAndReport(list, m_ledger, out); }, &fd);
    ASSERT_GT(pid, 0);
    std::string reported;
    char chunk[256];
    while (std::count(reported.begin(), reported.end(), '\n') < 40) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        ASSERT_GT(n, 0) << "the child stopped early";
        reported.append(chunk, static_cast<size_t>(n));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "it finished before the kill; make the list longer";
    reported += ReadAll(fd);

    const std::vector<std::string> before = Lines(reported);
    const std::vector<std::string> after = TakeAll(list);
    std::set<std::string> unique(before.begin(), before.end());
    unique.insert(after.begin(), after.end());
    EXPECT_EQ(unique.size(), before.size() + after.size()) << "a record went out twice";
    EXPECT_GE(unique.size(), size_t{kRecords - 1}) << "more than the record in hand was lost";
}

} // namespace
