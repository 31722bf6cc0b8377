// The serial-number source with its ledger: every record goes out once, over
// restarts, kills, other paths, other processes and lists rewritten in use.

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

#include "link/SerialLedger.h"
#include "link/SerialNoSource.h"
#include "support/FileContents.h"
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
void TakeAndReport(const std::string& path, const std::string& fallback, int out) {
    CSerialNoSource source;
    source.SetPath(path);
    source.SetFallbackDirectory(fallback);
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

// The ledger named at the end of a line of the child's report.
std::string LedgerPath(const std::string& line) {
    return line.substr(line.rfind(' ') + 1);
}

class SerialNoSourceTest : public ::testing::Test {
protected:
    // A source on path whose fallback ledger directory is the test's own.
    void Use(CSerialNoSource& source, const std::string& path) {
        source.SetPath(path);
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
        EXPECT_EQ(source.FirstFromLedger(), i == 0) << "the ledger is named once";
        const std::vector<std::string> lines = LedgerLines(m_list + ".issued");
        ASSERT_EQ(lines.size(), i + 1) << "in the ledger before it goes out";
        EXPECT_THAT(lines.back(),
                    ::testing::MatchesRegex(
                        "100000[1-5],7\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[-+][0-9]{4}"
                        "\tCOM3 \\(/dev/ttyUSB0\\)"));
    }
    EXPECT_EQ(source.LedgerPath(), m_list + ".issued");
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(source.TakeRecord("COM3"), Take::Exhausted);
        EXPECT_EQ(source.Problem(), "all 5 records issued");
        EXPECT_FALSE(source.HasRecord());
    }
    const Bytes list = ReadBytes(m_list);
    EXPECT_EQ(std::string(list.begin(), list.end()), MakeList(1000001, 5))
        << "the list is never written";
}

// A new process on the same list, by any path to it, goes on where the
// ledger stands; deleting the ledger starts the list over.
TEST_F(SerialNoSourceTest, ARestartOrAnotherPathGoesOnAndDeletingTheLedgerStartsOver) {
    fs::create_directory(m_temp.File("sub"));
    fs::create_symlink(m_list, m_temp.File("link.ser"));
    fs::create_directory_symlink(m_temp.Path(), m_temp.File("dirlink"));
    const std::string paths[] = {
        m_list,
        m_temp.File("link.ser"),
        m_temp.File("sub/../list.ser"),
        m_temp.File("./dirlink/./list.ser"),
    };
    std::vector<std::string> taken;
    for (const std::string& path : paths) {
        taken.push_back(Take1(path)); // a fresh source each time: a restart
    }
    EXPECT_EQ(taken,
              (std::vector<std::string>{"1000001,7", "1000002,7", "1000003,7", "1000004,7"}));
    EXPECT_FALSE(fs::exists(m_temp.File("link.ser.issued"))) << "one ledger per list";

    fs::remove(m_list + ".issued");
    EXPECT_EQ(Take1(m_temp.File("link.ser")), "1000001,7");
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

TEST_F(SerialNoSourceTest, ARecordListedTwiceGoesOutOnce) {
    const std::string list = m_temp.WriteFile("twice.ser", "1,1\n2,2\n1,1\n3,3\n");
    CSerialNoSource source;
    Use(source, list);
    ASSERT_EQ(source.TakeRecord("COM1"), Take::Taken);
    EXPECT_EQ(source.Last().left, 2u);
    EXPECT_EQ(TakeAll(list), (std::vector<std::string>{"2,2", "3,3"}));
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
    EXPECT_TRUE(LedgerLines(m_temp.File("bad.ser.issued")).empty()) << "nothing was taken from it";
}

// Written by hand or cut short: a line the ledger cannot vouch for stops the
// list, except a last line a power cut left without its end.
TEST_F(SerialNoSourceTest, ADamagedLedgerStopsTheListButATornLastLineDoesNot) {
    const std::string ledger = m_list + ".issued";
    WriteText(ledger, "1000001,7\t2026-01-01T00:00:00+0000\tCOM1\n1000002,7\t2026-01-01T00");
    EXPECT_EQ(Take1(m_list), "1000003,7") << "the torn line's record still counts";
    const Bytes torn = ReadBytes(ledger);
    WriteText(ledger, std::string(torn.begin(), torn.end()) + "10000");
    EXPECT_EQ(Take1(m_list), "1000004,7") << "a torn line that is no record is passed over";
    const std::vector<std::string> lines = LedgerLines(ledger);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "10000") << "the torn piece is kept as it was";
    EXPECT_EQ(lines[4].substr(0, 10), "1000004,7\t") << "a new line of its own";

    WriteText(ledger, "1000001,7\nnot a record\n");
    CSerialNoSource source;
    Use(source, m_list);
    EXPECT_EQ(source.TakeRecord("COM1"), Take::LedgerFailed);
    EXPECT_EQ(source.Problem(), "ledger " + ledger + ": line 2 is not a ledger line");
}

// Where the list's directory cannot be written, the ledger goes to the
// settings directory; a ledger found there stays in use.
TEST_F(SerialNoSourceTest, TheLedgerOfAListInAReadOnlyDirectoryLivesInTheSettings) {
    const std::string fallback = m_temp.File("settings");
    const std::string there = CSerialLedger::Locate(m_list, fallback);
    EXPECT_EQ(there, m_list + ".issued");
    // Once in the settings directory, always there: a second ledger would start over.
    const std::string settingsLedger = CSerialLedger::Locate("/nonexistent-dir/list.ser", fallback);
    EXPECT_THAT(settingsLedger, ::testing::StartsWith(fallback + "/list.ser."));
    EXPECT_THAT(settingsLedger, ::testing::EndsWith(".issued"));

    // The takes run in a child process that, under root, becomes an ordinary
    // user: root may write into any directory.
    fs::permissions(m_temp.Path(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    fs::create_directory(fallback);
    fs::permissions(fallback, fs::perms::all);
    const std::string dir = m_temp.File("ro");
    fs::create_directory(dir);
    const std::string list = m_temp.WriteFile("ro/list.ser", MakeList(1, 3));
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    int fd = -1;
    const pid_t pid = Fork(
        [&](int out) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                return;
            }
            std::string report;
            for (int i = 0; i < 4; ++i) {
                CSerialNoSource source;
                Use(source, list);
                const bool taken = source.TakeRecord("COM1") == Take::Taken;
                report += (taken ? FormatSerialRecord(source.Last().record) : source.Problem()) +
                          " " + source.LedgerPath() + "\n";
            }
            [[maybe_unused]] ssize_t n = write(out, report.data(), report.size());
        },
        &fd);
    ASSERT_GT(pid, 0);
    const std::vector<std::string> report = Lines(ReadAll(fd));
    waitpid(pid, nullptr, 0);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_EQ(report.size(), 4u) << "the child could not become an ordinary user";
    const std::string ledger = LedgerPath(report[0]);
    EXPECT_THAT(ledger, ::testing::StartsWith(fallback + "/list.ser."));
    EXPECT_EQ(report[0], "1,7 " + ledger);
    EXPECT_EQ(report[1], "2,7 " + ledger);
    EXPECT_EQ(report[2], "3,7 " + ledger);
    EXPECT_EQ(report[3], "all 3 records issued " + ledger);
    EXPECT_EQ(LedgerLines(ledger).size(), 3u);
    EXPECT_FALSE(fs::exists(list + ".issued"));
}

// Three processes on one list at once, each by another path: every record
// goes to exactly one of them.
TEST_F(SerialNoSourceTest, ProcessesDrawingFromOneListAtOnceShareItOut) {
    const std::string list = m_temp.WriteFile("shared.ser", MakeList(3000001, 300));
    fs::create_symlink(list, m_temp.File("other.ser"));
    const std::string paths[] = {list, m_temp.File("other.ser"), m_temp.File("./shared.ser")};
    std::vector<std::pair<pid_t, int>> children;
    for (const std::string& path : paths) {
        int fd = -1;
        const pid_t pid =
            Fork([&](int out) { TakeAndReport(path, m_temp.File("settings"), out); }, &fd);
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
    EXPECT_EQ(LedgerLines(list + ".issued").size(), 300u);
}

// Killed while taking records: after a restart nothing it handed out goes
// out again, and at most the record it was taking is lost.
TEST_F(SerialNoSourceTest, AKillBetweenRecordsNeverRepeatsOne) {
    const int kRecords = 600;
    const std::string list = m_temp.WriteFile("killed.ser", MakeList(4000001, kRecords));
    int fd = -1;
    const pid_t pid =
        Fork([&](int out) { TakeAndReport(list, m_temp.File("settings"), out); }, &fd);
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
