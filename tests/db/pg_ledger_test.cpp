// The ledger in PostgreSQL, against a real server of the tests' own: two
// processes share one pool of records and never issue one twice; a server
// that goes away means no acknowledgement until it is back; a bad URI and a
// refused login stop dvkova-cli at start with status 2; two dvkova-cli
// stations, each serving its own simulated STBs, share one list through
// the database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CliHarness.h"
#include "engine_fakes.h"
#include "link/engine/StbLink.h"
#include "link/serialno/PgConnection.h"
#include "link/serialno/SerialNoSource.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using Take = CSerialNoSource::Take;
using Bytes = std::vector<uint8_t>;

// Runs pg-cluster.sh; its standard output (the URI for start).
bool Cluster(const std::string& command, const std::string& dir, std::string* out = nullptr) {
    const std::string line = std::string(DVKOVA_PG_CLUSTER) + " " + command + " " + dir;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string text;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        text.append(chunk, n);
    }
    const int status = pclose(pipe);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (out != nullptr) {
        *out = text;
    }
    return status == 0;
}

std::string MakeList(int first, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(first + i) + ",5\n";
    }
    return text;
}

class PgLedgerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_temp = std::make_unique<TempDir>("dvkova-pg");
        chmod(s_temp->Path().c_str(), 0755); // the server's own user reaches into it
        s_dir = s_temp->File("cluster");
        s_ready = Cluster("init", s_dir) && Cluster("start", s_dir, &s_uri);
    }
    static void TearDownTestSuite() {
        Cluster("remove", s_dir);
        s_temp.reset();
    }
    void SetUp() override {
        if (!s_ready) {
            FAIL() << "no PostgreSQL server could be started (scripts/deps.sh installs Debian's "
                      "postgresql)";
        }
    }

    static inline std::unique_ptr<TempDir> s_temp;
    static inline std::string s_dir;
    static inline std::string s_uri;
    static inline bool s_ready = false;
    TempDir m_work{"dvkova-pg-work"};
};

// Two processes, each on its own copy of one list, take 200 records through
// one database at once: every record goes to exactly one of them.
TEST_F(PgLedgerTest, TwoProcessesTakeTwoHundredRecordsNoneTwice) {
    const std::string text = MakeList(7000001, 200);
    const std::string lists[] = {m_work.WriteFile("a.ser", text), m_work.WriteFile("b.ser", text)};
    std::vector<std::pair<pid_t, int>> children;
    for (const std::string& list : lists) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            CSerialNoSource source;
            source.SetPath(list);
            source.SetLedger(s_uri);
            while (source.TakeRecord("line") == Take::Taken) {
                const std::string line = FormatSerialRecord(source.Last().record) + "\n";
                if (write(fds[1], line.data(), line.size()) < 0) {
                    break;
                }
            }
            _exit(0);
        }
        close(fds[1]);
        children.emplace_back(pid, fds[0]);
    }
    std::multiset<std::string> all;
    std::vector<size_t> each;
    for (auto [pid, fd] : children) {
        std::string got;
        char chunk[4096];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
            got.append(chunk, static_cast<size_t>(n));
        }
        close(fd);
        waitpid(pid, nullptr, 0);
        size_t count = 0;
        for (size_t start = 0, end; (end = got.find('\n', start)) != std::string::npos;
             start = end + 1, ++count) {
            all.insert(got.substr(start, end - start));
        }
        each.push_back(count);
    }
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 200u) << "a record went twice";
    CSerialNoSource after;
    after.SetPath(m_work.WriteFile("c.ser", text));
    after.SetLedger(s_uri);
    EXPECT_EQ(after.TakeRecord("line"), Take::Exhausted);
    EXPECT_EQ(after.Problem(), "all 200 records issued");
}

// The server stops during a session: the STB's start frame is not
// acknowledged (nothing was committed), the view says so once, no file is
// asked for; once the server is back the next start frame is served with a
// record never issued before.
TEST_F(PgLedgerTest, AServerAwayGivesNoAcknowledgementAndServingResumesWhenItIsBack) {
    const std::string list = m_work.WriteFile("away.ser", MakeList(8000001, 5));
    FakePort port;
    RecordingSink sink;
    ScriptedPrompt prompt;
    CStbLink link;
    link.SetPort(&port);
    link.SetView(&sink);
    link.SetFilePrompt(&prompt);
    link.SetMode(kLinkModeSerial);
    link.SetListPath(list);
    link.SetLedger(s_uri);
    const auto start = [&] {
        Bytes frame{0x02, 0x01, 0x03, 0x02, 0x34, 0x03};
        link.NoteBytesArrived();
        link.HandleSerialFrames(frame.data(), static_cast<uint32_t>(frame.size()));
    };
    start();
    EXPECT_EQ(port.Log().rfind("P|02013303|0235007A120100000005", 0), 0u) << port.Log();
    ASSERT_TRUE(Cluster("stop", s_dir));
    port.Clear();
    sink.Clear();
    start();
    const bool back = Cluster("start", s_dir);
    EXPECT_EQ(port.Log(), "") << "no acknowledgement without a committed record";
    const std::string said = sink.Text();
    EXPECT_NE(said.find("<<SERIAL LEDGER>> database postgresql://dvkova:***@/postgres"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("its next start frame tries again"), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << "the password is never shown";
    EXPECT_TRUE(prompt.requests.empty()) << "no file is asked for";
    ASSERT_TRUE(back);
    port.Clear();
    start();
    EXPECT_EQ(port.Log().rfind("P|02013303|0235007A120200000005", 0), 0u) << port.Log() << "\n"
                                                                          << sink.Text();
}

// Nothing is opened when the database URI is bad or the login refused: one
// line, status 2, no password in it.
TEST_F(PgLedgerTest, ABadUriOrARefusedLoginEndsTheCliWithStatusTwo) {
    const std::string refused =
        "postgresql://dvkova:wrong-pw@/postgres?host=" + s_dir + "&port=5499";
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"ledger: refused login", {"--ledger", refused}},
        {"ledger: bad URI", {"--ledger", "postgresql://dvkova:wrong-pw@/postgres?nosuch=1"}},
        {"report: refused login", {"--report", refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.program = DVKOVA_CLI_PATH;
        options.args = c.args;
        options.args.insert(options.args.end(), {"--port", "/dev/null-not-a-port"});
        options.workDir = m_work.Path();
        options.env = {{"XDG_CONFIG_HOME", m_work.Path()}, {"XDG_DATA_HOME", m_work.Path()}};
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(options));
        const std::optional<int> status =
            cli.WaitForExit(30000, ChildProcess::IfStillRunning::Kill);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2) << cli.Err();
        EXPECT_EQ(std::count(cli.Err().begin(), cli.Err().end(), '\n'), 1) << cli.Err();
        EXPECT_EQ(cli.Err().find("wrong-pw"), std::string::npos) << cli.Err();
        EXPECT_FALSE(std::ifstream(m_work.File("dvkovadbg.bin")).good()) << "nothing opened";
    }
}

#ifdef DVKOVA_STBSIM_PATH

// One station: dvkova-cli on COM1 of its own settings directory, COM1 a
// link to the pty of its own simulated STBs in serial-number mode.
struct Station {
    TempHome home;
    ChildProcess sim;
    ChildProcess cli;
    int slave = -1; // the test's own hold on the simulator's line

    ~Station() {
        if (slave >= 0) {
            close(slave);
        }
    }

    // The simulator waits for the PC's first byte, which the test sends once
    // dvkova-cli has its port open, so nothing the STB says is flushed away.
    void Begin(int boxes, const std::vector<std::string>& cliArgs) {
        ASSERT_TRUE(sim.Start(home.Child(
            DVKOVA_STBSIM_PATH, {"--pty", "--link", home.SettingsDir() + "/com1", "--wait-pc",
                                 "--mode", "serial", "--count", std::to_string(boxes)})));
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.Out().find('\n') != std::string::npos; }));
        const std::string first = sim.Out().substr(0, sim.Out().find('\n'));
        ASSERT_EQ(first.rfind("stbsim: pty ", 0), 0u) << sim.Transcript();
        slave = open(first.substr(12).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        std::string why;
        ASSERT_TRUE(StartCli(cli, home, cliArgs, &why)) << why;
        ASSERT_EQ(write(slave, "\n", 1), 1);
    }

    // The records its STBs received with a right CRC, as "first,second".
    std::vector<std::string> Received() const {
        static const std::string kPrefix = "stbsim: serial ";
        static const std::string kOk = " crc ok";
        std::vector<std::string> records;
        for (const std::string& line : sim.Lines()) {
            if (line.rfind(kPrefix, 0) == 0 && line.size() > kPrefix.size() + kOk.size() &&
                line.compare(line.size() - kOk.size(), kOk.size(), kOk) == 0) {
                records.push_back(
                    line.substr(kPrefix.size(), line.size() - kPrefix.size() - kOk.size()));
            }
        }
        return records;
    }
};

// Two stations, each dvkova-cli on its own line with 100 simulated STBs,
// serve 200 STBs from one list of 200 records through one database at the
// same time: each STB gets its own record, the database holds all 200, and
// no record reaches two STBs.
TEST_F(PgLedgerTest, TwoStationsServeTwoHundredStbsFromOneListThroughOneDatabase) {
    constexpr int kBoxes = 100;
    constexpr int kFirst = 9000001;
    const std::string list = m_work.WriteFile("shared.ser", MakeList(kFirst, 2 * kBoxes));
    Station stations[2];
    for (Station& s : stations) {
        ASSERT_NO_FATAL_FAILURE(
            s.Begin(kBoxes, {"--mode", "serial", "--file", list, "--ledger", s_uri}));
    }
    std::multiset<std::string> received;
    for (Station& s : stations) {
        ASSERT_TRUE(s.sim.WaitForExit(120000)) << s.sim.Transcript() << "\n" << s.cli.Transcript();
        EXPECT_NE(s.sim.Out().find("stbsim: done ok\n"), std::string::npos) << s.sim.Out();
        EXPECT_EQ(s.sim.Out().find("crc bad"), std::string::npos) << s.sim.Out();
        const std::vector<std::string> mine = s.Received();
        EXPECT_EQ(mine.size(), static_cast<size_t>(kBoxes)) << s.sim.Out();
        received.insert(mine.begin(), mine.end());
        s.cli.WaitForExit(30000, ChildProcess::IfStillRunning::Kill);
    }
    const std::set<std::string> distinct(received.begin(), received.end());
    EXPECT_EQ(distinct.size(), received.size()) << "a record reached two STBs";

    CPgConnection db;
    ASSERT_TRUE(db.Init(s_uri)) << db.Problem();
    PGresult* rows =
        db.Run("SELECT first || ',' || second FROM dvkova_issued "
               "WHERE first BETWEEN $1 AND $2",
               {std::to_string(kFirst), std::to_string(kFirst + 2 * kBoxes - 1)}, true);
    ASSERT_NE(rows, nullptr) << db.Problem();
    std::set<std::string> issued;
    for (int i = 0; i < db.Rows(rows); ++i) {
        issued.insert(db.Value(rows, i, 0));
    }
    EXPECT_EQ(db.Rows(rows), 2 * kBoxes);
    db.Clear(rows);
    std::set<std::string> all;
    for (int i = 0; i < 2 * kBoxes; ++i) {
        all.insert(std::to_string(kFirst + i) + ",5");
    }
    EXPECT_EQ(issued, all) << "the database holds every record of the list once";
    EXPECT_EQ(distinct, all) << "the STBs received every record of the list";
}

#endif // DVKOVA_STBSIM_PATH

} // namespace
