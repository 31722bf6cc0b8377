// The commands of the "Setting" menu: connecting and disconnecting the port,
// the port settings, and the engine's mode with its erase variant.

#include <QAction>

#include "MainFrame.h"
#include "res/Resource.h"
#include "settings/ComSettingsDlg.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

// Opens the port; says why in the status bar when it does not open, and
// clears an earlier complaint when it does.
bool CMainFrame::OpenPort() {
    m_link.SetPortName(m_port.DisplayName()); // the settings may have named another port
    const bool opened = m_port.Open() != 0;
    RefreshState();
    if (!opened) {
        ShowStatus(QString::fromStdString(m_port.ErrorText()) + QLatin1String(kPortNextStep));
        return false;
    }
    ShowStatus(QString::fromLatin1(res::kIdleMessage));
    return true;
}

// While the port waits for its device to come back, it counts as connected:
// "Disconnect" ends the wait.
void CMainFrame::OnSettingConnect() {
    if (m_port.IsOpen() || m_portLine.Waiting()) {
        const bool wasWaiting = m_portLine.Waiting();
        m_portLine.StopWaiting(); // first, so a loss that races the close starts no wait
        m_port.Close();
        RefreshState();
        if (wasWaiting) {
            ShowStatus(QString::fromStdString(m_port.DisplayName()) +
                       QStringLiteral(": no longer waiting for the device; Setting > Connect "
                                      "opens the port"));
        } else {
            ShowStatus(QStringLiteral("Disconnected - Setting > Connect opens the port again"));
        }
    } else {
        OpenPort();
    }
}

void CMainFrame::OnUpdateSettingConnect() {
    const bool on = m_port.IsOpen() || m_portLine.Waiting();
    m_actConnect->setText(on ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

// The dialog writes the settings file; they reach the port by reading it
// back. When the file could not be written, the dialog's choice is applied
// directly (and said), rather than silently falling back to the old file.
void CMainFrame::OnSettingComPort() {
    CComSettingsDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    CSettingCfg cfg;
    if (dialog.Saved()) {
        cfg.Load();
    } else {
        cfg.SetIndices(dialog.m_portIndex, dialog.m_baudIndex, dialog.m_dataBitsIndex,
                       dialog.m_parityIndex, dialog.m_stopBitsIndex, dialog.m_flowIndex);
        ShowStatus(QStringLiteral("The settings could not be saved to %1; they apply until the "
                                  "program ends")
                       .arg(QString::fromStdString(CSettingCfg::GetFilePath())));
    }
    GiveLineSettings(cfg);
    if (m_port.IsOpen()) {
        m_port.Close();
        OpenPort();
    } else if (m_portLine.Waiting()) {
        m_portLine.LookAgain(); // the settings may name another device to wait for
    }
    if (!dialog.LinkProblem().isEmpty()) {
        ShowStatus(QStringLiteral("The device was not changed: %1").arg(dialog.LinkProblem()));
    }
    RefreshState();
}

// The record's line values, in their order, to the port; an open line keeps
// its settings until it is opened again.
void CMainFrame::GiveLineSettings(const CSettingCfg& cfg) {
    m_port.SetLineSettings(cfg.GetLineSettings());
    m_port.SetComLinkDirectory(SettingsDirectory()); // where "com1" may point elsewhere
}

// Qt has already flipped the item's check mark as it was chosen; that mark is
// not trusted. The next state follows from the engine's own, and both marks
// are then drawn from the engine again.
void CMainFrame::OnSettingDownloadSerialNo() {
    ChooseMode(ModeItem::DownloadSerialNo);
}

void CMainFrame::OnSettingEraseKey() {
    ChooseMode(ModeItem::EraseKey);
}

// The order of the two writes keeps the worker from ever seeing a state the
// menu does not offer: the erase flag is set before serial-number mode
// begins, and cleared only once download mode has begun.
void CMainFrame::ChooseMode(ModeItem item) {
    const LinkChoice next = AfterChoosing(ChoiceOf(m_link.Mode(), m_link.EraseKey()), item);
    if (next == LinkChoice::Download) {
        m_wndFileBar.SetMode(kLinkModeDownload);
        m_wndFileBar.SetEraseKey(0);
    } else {
        m_wndFileBar.SetEraseKey(EraseKeyOf(next));
        m_wndFileBar.SetMode(kLinkModeSerial);
    }
    ShowModeChecks();
    RefreshState();
}

void CMainFrame::ShowModeChecks() {
    const LinkChoice now = ChoiceOf(m_link.Mode(), m_link.EraseKey());
    m_actDownloadSerialNo->setChecked(now == LinkChoice::Serial);
    m_actEraseKey->setChecked(now == LinkChoice::Erase);
}
