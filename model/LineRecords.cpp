/*
 * Connects the report and the protocol log to the engine and screens the file names a line writes
 * to. A new report, log or ledger name is compared with a list of files in use, which WrittenFiles
 * builds afresh from the engine, port, report and log at each call. The ledger's location itself
 * is held by the engine, with a one-line copy in the settings directory for later runs.
 * LoadLedgerSetting belongs before Start, because Start's list takes in the ledger the engine
 * holds at that moment.
 */
#include "LineRecords.h"

#include <fstream>

#include "link/engine/StbLink.h"
#include "link/records/BootReport.h"
#include "link/records/ProtocolLog.h"
#include "link/serialno/LedgerStore.h"
#include "model/LineModel.h"
#include "serial/CommPort.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

// One line: a path or a postgresql:// URI; none or empty means the default.
std::string LedgerSettingPath() {
    return SettingsDirectory() + "/serial-ledger";
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // Both ends are inclusive, hence the + 1: " a b\r" has first 1 and last 3, so 3 characters, "a
    // b", are kept.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

CLineRecords::CLineRecords(CCommPort& port, CStbLink& link, CLineModel& line, CBootReport& report,
                           CProtocolLog& log)
    : m_port(port), m_link(link), m_line(line), m_report(report), m_log(log) {}

std::string CLineRecords::Start() {
    // The callback holds this object, so it must outlive the report's use of it.
    m_report.SetPortSource([this] { return m_line.ReportedPort(); });
    m_link.AddEventListener(&m_report);
    m_link.AddEventListener(&m_log);
    std::vector<NamedFile> others = WrittenFiles("the report");
    others.push_back({"the capture file", kCaptureName});
    // Said in the view by the report itself; the boxes are served all the same.
    if (const std::string why = m_report.Open(kReportName, others); !why.empty()) {
        return std::string("The report ") + kReportName + " cannot be written (" + why +
               "); boxes served are not recorded";
    }
    return {};
}

std::vector<NamedFile> CLineRecords::WrittenFiles(const std::string& except) const {
    std::vector<NamedFile> files{{"the settings file", CSettingCfg::GetFilePath()},
                                 {"the port's device", m_port.DevicePath()},
                                 {"the loader image", m_link.ImagePath()},
                                 {"the serial-number list", m_link.ListPath()},
                                 {"the capture file", kCaptureName},
                                 {"the report", m_report.Path()},
                                 {"the protocol log", m_log.File()},
                                 {"the serial-number ledger", LedgerFile()}};
    // An empty path names no file, as with a database ledger, and drops out. The role must match
    // the text above exactly, or a file would be compared with itself.
    std::erase_if(files, [&](const NamedFile& f) { return f.path.empty() || f.role == except; });
    return files;
}

RecordAnswer CLineRecords::UseProtocolLog(const std::string& path) {
    const std::string why = m_log.SetFile(path, WrittenFiles("the protocol log"));
    if (!why.empty()) {
        const std::string now = m_log.File();
        return {false, "The protocol log cannot be written to " + path + " (" + why + "); " +
                           (now.empty() ? "no log is written" : "it goes on in " + now)};
    }
    return {true, "Protocol log: " + path};
}

std::string CLineRecords::DefaultLedgerFile() {
    return DefaultLedgerPlace().path;
}

std::string CLineRecords::LedgerFile() const {
    const std::string location = m_link.Ledger();
    if (IsDatabaseLedger(location)) {
        return {};
    }
    // An empty location is how the engine holds "use the default", so it is turned into a real
    // path here.
    return location.empty() ? DefaultLedgerFile() : location;
}

void CLineRecords::LoadLedgerSetting() {
    std::ifstream file(LedgerSettingPath());
    std::string line;
    // With no file or an empty one the engine's ledger is left alone; a blank line trims to "" and
    // selects the default.
    if (file && std::getline(file, line)) {
        m_link.SetLedger(Trimmed(line.substr(0, 4096)));
    }
}

RecordAnswer CLineRecords::UseLedger(const std::string& location) {
    const std::string wanted = Trimmed(location);
    const std::string file = wanted.empty() ? DefaultLedgerFile() : wanted;
    // A database has no path that could clash with a file.
    if (!IsDatabaseLedger(wanted)) {
        std::vector<NamedFile> ours = WrittenFiles("the serial-number ledger");
        ours.push_back({"the capture file", kCaptureName});
        if (const NamedFile* same = SameFileAs(file, ours); same != nullptr) {
            const std::string now = LedgerFile().empty() ? m_link.Ledger() : LedgerFile();
            return {false, "The serial-number ledger cannot be " + file + ": it is " + same->role +
                               "; it stays " + now};
        }
    }
    // The default goes on as "", not as its path, so a later run looks it up again.
    m_link.SetLedger(wanted);
    if (EnsureSettingsDirectory()) {
        std::ofstream(LedgerSettingPath(), std::ios::trunc) << wanted << '\n';
    }
    return {true, "Serial-number ledger: " + MaskedUri(IsDatabaseLedger(wanted) ? wanted : file)};
}
