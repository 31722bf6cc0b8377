// The serial-number ledger as the window names it: "Setting" > "Serial
// Ledger...", kept for later runs in the settings directory's
// "serial-ledger" (one line: a path or a postgresql:// URI; none or empty
// means the station's default).

#include <QFile>
#include <QInputDialog>

#include "MainFrame.h"
#include "link/LedgerStore.h"
#include "link/SameFile.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingsDir.h"

namespace {

QString SettingPath() {
    return QString::fromStdString(SettingsDirectory() + "/serial-ledger");
}

} // namespace

std::string CMainFrame::LedgerFile() const {
    const std::string location = m_link.Ledger();
    if (IsDatabaseLedger(location)) {
        return {};
    }
    return location.empty() ? DefaultLedgerPlace().path : location;
}

void CMainFrame::LoadLedgerSetting() {
    QFile file(SettingPath());
    if (file.open(QIODevice::ReadOnly)) {
        m_link.SetLedger(QString::fromUtf8(file.readLine(4096)).trimmed().toStdString());
    }
}

void CMainFrame::OnSettingSerialLedger() {
    bool ok = false;
    const QString location = QInputDialog::getText(
        this, QStringLiteral("Serial Ledger"),
        QStringLiteral("Ledger of serial numbers issued (a file, or postgresql://user@host/db;\n"
                       "empty for this station's default, %1):")
            .arg(QString::fromStdString(DefaultLedgerPlace().path)),
        QLineEdit::Normal, QString::fromStdString(m_link.Ledger()), &ok);
    if (ok) {
        UseLedger(location.trimmed());
    }
}

bool CMainFrame::UseLedger(const QString& location) {
    const std::string wanted = QFile::encodeName(location).toStdString();
    std::string file = wanted.empty() ? DefaultLedgerPlace().path : wanted;
    if (!IsDatabaseLedger(wanted)) {
        std::vector<NamedFile> ours = WrittenFiles("the serial-number ledger");
        ours.push_back({"the capture file", "dvkovadbg.bin"});
        if (const NamedFile* same = SameFileAs(file, ours); same != nullptr) {
            ShowStatus(
                QStringLiteral("The serial-number ledger cannot be %1: it is %2; it stays %3")
                    .arg(QString::fromStdString(file), QString::fromStdString(same->role),
                         QString::fromStdString(LedgerFile().empty() ? m_link.Ledger()
                                                                     : LedgerFile())));
            return false;
        }
    }
    m_link.SetLedger(wanted);
    QFile setting(SettingPath());
    if (EnsureSettingsDirectory() && setting.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setting.write(location.toUtf8() + '\n');
    }
    ShowStatus(
        QStringLiteral("Serial-number ledger: %1")
            .arg(QString::fromStdString(MaskedUri(IsDatabaseLedger(wanted) ? wanted : file))));
    return true;
}
