// The line's record files without a window: the protocol log and the ledger
// refuse to be one of the program's other files and say so, a ledger chosen
// is kept for the next run, and the report opens beside the capture file.

#include <gtest/gtest.h>

#include <filesystem>

#include "link/engine/StbLink.h"
#include "link/records/BootReport.h"
#include "link/records/ProtocolLog.h"
#include "model/LineModel.h"
#include "model/LineRecords.h"
#include "serial/CommPort.h"
#include "serial/ReconnectingPort.h"
#include "support/TempDir.h"
#include "support/TempSettingsDir.h"

namespace {

struct Records {
    TempSettingsDir settings;
    TempDir work{"dvkova-records"};
    CCommPort port;
    CReconnectingPort portLine{port};
    CStbLink link;
    CLineModel line{port, portLine, link};
    CBootReport report;
    CProtocolLog log;
    CLineRecords records{port, link, line, report, log};
};

TEST(LineRecords, LogAndLedgerAreNeverAnotherFileOfTheProgram) {
    Records r;
    const std::string log = r.work.File("line.log");
    const std::string ledger = r.work.File("station.ledger");

    RecordAnswer answer = r.records.UseProtocolLog(log);
    EXPECT_TRUE(answer.done) << answer.message;
    EXPECT_EQ(answer.message, "Protocol log: " + log);

    answer = r.records.UseLedger(log);
    EXPECT_FALSE(answer.done);
    EXPECT_NE(answer.message.find("cannot be " + log + ": it is the protocol log"),
              std::string::npos)
        << answer.message;
    EXPECT_EQ(r.link.Ledger(), "");

    answer = r.records.UseLedger(ledger);
    ASSERT_TRUE(answer.done) << answer.message;
    EXPECT_EQ(r.records.LedgerFile(), ledger);
    answer = r.records.UseProtocolLog(ledger);
    EXPECT_FALSE(answer.done);
    EXPECT_NE(answer.message.find("it goes on in " + log), std::string::npos) << answer.message;

    // The next run finds the ledger named.
    Records next;
    std::filesystem::copy_file(r.settings.Path() + "/serial-ledger",
                               next.settings.Path() + "/serial-ledger");
    next.records.LoadLedgerSetting();
    EXPECT_EQ(next.link.Ledger(), ledger);
}

TEST(LineRecords, TheReportOpensBesideTheCaptureFileOrSaysWhyNot) {
    Records r;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(r.work.Path());
    EXPECT_EQ(r.records.Start(), "");
    EXPECT_TRUE(std::filesystem::exists(r.work.File(CLineRecords::kReportName)));

    Records blocked;
    std::filesystem::create_directory(blocked.work.File(CLineRecords::kReportName));
    std::filesystem::current_path(blocked.work.Path());
    const std::string why = blocked.records.Start();
    std::filesystem::current_path(before);
    EXPECT_EQ(why.rfind(std::string("The report ") + CLineRecords::kReportName + " cannot be", 0),
              0u)
        << why;
}

} // namespace
