// The commands of the "Setting" menu, forwarded to the line's model:
// connecting and disconnecting the port, the port settings, and the engine's
// mode with its erase variant. What each one does is the model's to decide.

#include <QAction>

#include "MainFrame.h"
#include "res/Resource.h"
#include "settings/ComSettingsDlg.h"

void CMainFrame::OnSettingConnect() {
    m_line.ToggleConnect();
    RefreshState();
}

void CMainFrame::OnUpdateSettingConnect() {
    m_actConnect->setText(QString::fromLatin1(m_line.ConnectItemText()));
}

// The dialog writes the settings file and the COM link; the model takes
// what it gave back.
void CMainFrame::OnSettingComPort() {
    CComSettingsDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    ChosenSettings chosen;
    chosen.port = dialog.m_portIndex;
    chosen.baud = dialog.m_baudIndex;
    chosen.dataBits = dialog.m_dataBitsIndex;
    chosen.parity = dialog.m_parityIndex;
    chosen.stopBits = dialog.m_stopBitsIndex;
    chosen.flow = dialog.m_flowIndex;
    chosen.saved = dialog.Saved();
    chosen.linkProblem = dialog.LinkProblem().toStdString();
    m_line.ApplyChosenSettings(chosen);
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
