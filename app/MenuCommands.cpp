// The commands of the "Setting" menu, forwarded to the line's model:
// connecting and disconnecting the port, the port settings, and the engine's
// mode with its erase variant. What each one does is the model's to decide.

#include <QAction>

#include "MainFrame.h"
#include "res/Resource.h"
#include "settings/ComSettingsDlg.h"
#include "settings/SettingCfg.h"

void CMainFrame::OnSettingConnect() {
    m_line.ToggleConnect();
    RefreshState();
}

void CMainFrame::OnUpdateSettingConnect() {
    m_actConnect->setText(QString::fromLatin1(m_line.ConnectItemText()));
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
    }
    m_line.ApplySettings(cfg, dialog.Saved(), dialog.LinkProblem().toStdString());
    RefreshState();
}

// Qt has already flipped the item's check mark as it was chosen; that mark is
// not trusted: the model decides, and both marks are drawn from it again.
void CMainFrame::OnSettingDownloadSerialNo() {
    ChooseMode(ModeItem::DownloadSerialNo);
}

void CMainFrame::OnSettingEraseKey() {
    ChooseMode(ModeItem::EraseKey);
}

void CMainFrame::ChooseMode(ModeItem item) {
    m_line.ChooseMode(item);
    RefreshState();
}

void CMainFrame::ShowModeChecks() {
    const ModeMarks marks = m_line.Marks();
    m_actDownloadSerialNo->setChecked(marks.serialChecked);
    m_actEraseKey->setChecked(marks.eraseChecked);
}
