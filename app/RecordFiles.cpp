// The report of boxes served and the protocol log, as the window keeps them:
// the report always, in the working directory beside the capture file; the
// log once the user names a file under "Setting" > "Protocol Log...".

#include <QFileDialog>
#include <QFileInfo>

#include "MainFrame.h"
#include "settings/SettingCfg.h"

namespace {
constexpr const char* kReportName = "dvkova-report.csv";
} // namespace

void CMainFrame::StartRecords(const std::string& capturePath) {
    m_report.SetPortSource([this] { return m_line.ReportedPort(); });
    m_link.AddEventListener(&m_report);
    m_link.AddEventListener(&m_protocolLog);
    std::vector<NamedFile> others = WrittenFiles("the report");
    others.push_back({"the capture file", capturePath});
    // Said in the view by the report itself; the boxes are served all the same.
    if (const std::string why = m_report.Open(kReportName, others); !why.empty()) {
        PostStatus(QStringLiteral("The report %1 cannot be written (%2); boxes served are not "
                                  "recorded")
                       .arg(QString::fromLatin1(kReportName), QString::fromStdString(why)));
    }
}

std::vector<NamedFile> CMainFrame::WrittenFiles(const std::string& except) const {
    std::vector<NamedFile> files{{"the settings file", CSettingCfg::GetFilePath()},
                                 {"the port's device", m_port.DevicePath()},
                                 {"the loader image", m_link.ImagePath()},
                                 {"the serial-number list", m_link.ListPath()},
                                 {"the capture file", "dvkovadbg.bin"},
                                 {"the report", m_report.Path()},
                                 {"the protocol log", m_protocolLog.File()},
                                 {"the serial-number ledger", LedgerFile()}};
    std::erase_if(files, [&](const NamedFile& f) { return f.path.empty() || f.role == except; });
    return files;
}

// A save dialog that does not ask before "overwriting": lines are added to
// the file chosen, and nothing in it is lost.
void CMainFrame::OnSettingProtocolLog() {
    QFileDialog dialog(this, QStringLiteral("Protocol Log"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("Protocol logs (*.log)"), QStringLiteral("All files (*)")});
    // It opens where the log goes now. No name is put in: a file selected in
    // its list would be taken over a name the user types.
    const QString now = QString::fromStdString(m_protocolLog.File());
    if (!now.isEmpty()) {
        dialog.setDirectory(QFileInfo(now).absolutePath());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    UseProtocolLog(dialog.selectedFiles().first());
}

bool CMainFrame::UseProtocolLog(const QString& path) {
    const std::string why = m_protocolLog.SetFile(QFile::encodeName(path).toStdString(),
                                                  WrittenFiles("the protocol log"));
    if (!why.empty()) {
        const QString now = QString::fromStdString(m_protocolLog.File());
        ShowStatus(QStringLiteral("The protocol log cannot be written to %1 (%2); %3")
                       .arg(path, QString::fromStdString(why),
                            now.isEmpty() ? QStringLiteral("no log is written")
                                          : QStringLiteral("it goes on in %1").arg(now)));
        return false;
    }
    ShowStatus(QStringLiteral("Protocol log: %1").arg(path));
    return true;
}
