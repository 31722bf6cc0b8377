// Keys typed in the terminal view go to the line's model, which hands them to
// the STB's console through the engine unless the user turned that off. A
// check item in the Setting menu turns it off (a box on a bench where stray
// keys must not reach it); the choice is kept in the program's own settings,
// not in the port settings file.

#include <QAction>
#include <QMenu>
#include <QSettings>

#include "MainFrame.h"
#include "res/Resource.h"

namespace {
const QString kSendKeysKey = QStringLiteral("Console/SendTypedKeys");
} // namespace

void CMainFrame::AddSendKeysItem() {
    QAction* item = AddCommand(m_settingMenu, res::ID_SETTING_SEND_KEYS,
                               QStringLiteral("Send Typed Keys to the STB"), res::kPromptSendKeys);
    item->setCheckable(true);
    m_line.SetKeysToStb(QSettings().value(kSendKeysKey, true).toBool());
    item->setChecked(m_line.KeysToStb());
    m_wndView.SetKeysEnabled(m_line.KeysToStb());
    connect(item, &QAction::toggled, this, [this](bool checked) {
        m_line.SetKeysToStb(checked);
        m_wndView.SetKeysEnabled(m_line.KeysToStb());
        QSettings().setValue(kSendKeysKey, checked);
    });
    connect(&m_wndView, &CTerminalView::KeysTyped, this, [this](const QByteArray& bytes) {
        m_line.TypeKeys(bytes.toStdString());
        RefreshState();
    });
}
