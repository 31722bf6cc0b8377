// Keys typed in the terminal view go to the STB's console through the engine,
// which writes them between answers. A check item in the Setting menu turns
// this off (a box on a bench where stray keys must not reach it); the choice
// is kept in the program's own settings, not in the port settings file.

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
    const bool on = QSettings().value(kSendKeysKey, true).toBool();
    item->setChecked(on);
    m_wndView.SetKeysEnabled(on);
    connect(item, &QAction::toggled, this, [this](bool checked) {
        m_wndView.SetKeysEnabled(checked);
        QSettings().setValue(kSendKeysKey, checked);
    });
    connect(&m_wndView, &CTerminalView::KeysTyped, this, [this](const QByteArray& bytes) {
        if (!m_link.SendKeys(bytes.constData(), static_cast<size_t>(bytes.size()))) {
            ShowStatus(QStringLiteral("Keys not sent: the STB is not taking them as fast as "
                                      "they are typed"));
        }
    });
}
