// The report of boxes served and the protocol log, as the window shows them:
// the line's records (model/LineRecords.h) decide; here the file dialog asks
// for the log's name and the status bar says what became of it.

#include <QFileDialog>
#include <QFileInfo>

#include "MainFrame.h"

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
    const RecordAnswer answer = m_records.UseProtocolLog(QFile::encodeName(path).toStdString());
    ShowStatus(QString::fromStdString(answer.message));
    return answer.done;
}
