#pragma once
// The files a line keeps account in, and the decisions about them that a
// window makes: the report of boxes served (always, beside the capture
// file), the protocol log (once the user names a file), and the
// serial-number ledger (the station's default, another file, or a
// database), with the rule that none of them may be another file the
// program writes or reads. Plain C++: a front end asks the user for a name
// and shows the message each call gives back.

#include <string>
#include <vector>

#include "link/platform/SameFile.h"

class CBootReport;
class CCommPort;
class CLineModel;
class CProtocolLog;
class CStbLink;

// What became of a request: done or not, and the message row's words.
struct RecordAnswer {
    bool done = false;
    std::string message;
};

class CLineRecords {
public:
    static constexpr const char* kReportName = "dvkova-report.csv";
    static constexpr const char* kCaptureName = "dvkovadbg.bin";

    CLineRecords(CCommPort& port, CStbLink& link, CLineModel& line, CBootReport& report,
                 CProtocolLog& log);

    // Before the loop runs: the report and the log listen to the engine and
    // the report opens beside the capture file. Empty, or why the report
    // cannot be written (the boxes are served all the same).
    std::string Start();

    // The protocol log goes to path from now on, unless it is one of the
    // program's other files or cannot be written (then it goes on where it went).
    RecordAnswer UseProtocolLog(const std::string& path);

    // The ledger is location (a file, a postgresql:// URI, or "" for the
    // station's default) from now on and in later runs, unless it is one of
    // the program's other files (then it stays as it was).
    RecordAnswer UseLedger(const std::string& location);
    // The ledger the last run named, given to the engine.
    void LoadLedgerSetting();
    // The ledger's file, "" for a database.
    std::string LedgerFile() const;
    // The station's default ledger, for a front end's prompt.
    static std::string DefaultLedgerFile();

    // The files the program writes or reads, but the one named by role except.
    std::vector<NamedFile> WrittenFiles(const std::string& except) const;

private:
    CCommPort& m_port;
    CStbLink& m_link;
    CLineModel& m_line;
    CBootReport& m_report;
    CProtocolLog& m_log;
};
