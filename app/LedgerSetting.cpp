// The serial-number ledger as the window asks for it: "Setting" > "Serial
// Ledger..."; the line's records (model/LineRecords.h) decide and keep it
// for later runs.

#include <QFile>
#include <QInputDialog>

#include "MainFrame.h"

void CMainFrame::OnSettingSerialLedger() {
    bool ok = false;
    const QString location = QInputDialog::getText(
        this, QStringLiteral("Serial Ledger"),
        QStringLiteral("Ledger of serial numbers issued (a file, or postgresql://user@host/db;\n"
                       "empty for this station's default, %1):")
            .arg(QString::fromStdString(CLineRecords::DefaultLedgerFile())),
        QLineEdit::Normal, QString::fromStdString(m_link.Ledger()), &ok);
    if (ok) {
        UseLedger(location.trimmed());
    }
}

bool CMainFrame::UseLedger(const QString& location) {
    const RecordAnswer answer = m_records.UseLedger(QFile::encodeName(location).toStdString());
    ShowStatus(QString::fromStdString(answer.message));
    return answer.done;
}
