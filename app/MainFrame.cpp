#include "MainFrame.h"
#include "serial/ReconnectingPort.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include "model/LineWorker.h"
#include "res/DialogUnits.h"
#include "res/FitLabel.h"
#include "res/Resource.h"

namespace {
// The lock LEDs are read a moment after a key, once the keyboard has set them.
constexpr int kLedSettleMs = 50;
} // namespace

CMainFrame::CMainFrame() : m_wndStatusBar(this), m_wndView(m_terminal, this), m_wndReBar(this) {
    setWindowTitle(QString::fromLatin1(res::kFrameTitle));
    setObjectName(QStringLiteral("CMainFrame"));
    setCentralWidget(&m_wndView);
    CreateBars();
    CreateMenus();
    CreateStatusPanes();
    // Whenever the frame is given the focus, the view takes it, and with it the keys typed.
    setFocusProxy(&m_wndView);
    m_wndView.setFocus();

    resize(sizeHint());
    SizeToShowTheGrid();
    CentreOnScreen();
    show();
    // Again, now that the bars have taken their shown sizes and the window
    // manager's frame is known.
    SizeToShowTheGrid();
    CentreOnScreen();

    m_link.AddEventListener(&m_panes->Listener());
    WireLineEvents(m_port, m_link, m_line, m_prompt, m_report);
    // The model may change on the worker: one redraw waits in the queue at a time.
    m_line.SetChangedHandler([this] {
        if (!m_redrawPosted.exchange(true)) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_redrawPosted.store(false);
                    RefreshState();
                },
                Qt::QueuedConnection);
        }
    });
    connect(m_wndFileBar.PathEdit(), &QLineEdit::textChanged, this, &CMainFrame::RefreshState);
    RefreshState();
    m_worker = std::thread(LinkWorkerProc, this);
}

CMainFrame::~CMainFrame() {
    StopWorker();
    // The tool bar deletes what it hosts; the file bar is a member of ours.
    m_wndFileBar.setParent(nullptr);
}

// The file selection bar as the one band of a fixed tool bar at the top.
void CMainFrame::CreateBars() {
    m_wndReBar.setObjectName(QStringLiteral("rebar"));
    m_wndReBar.setMovable(false);
    m_wndReBar.setFloatable(false);
    m_wndReBar.toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, &m_wndReBar);

    // A holder owned by the tool bar carries the bar, so that taking the bar
    // out again in the destructor leaves the tool bar nothing of ours to delete.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&m_wndFileBar);
    layout->addStretch(1);
    m_wndReBar.addWidget(holder);

    connect(&m_wndFileBar, &CFileBar::Message, this, &CMainFrame::ShowStatus);
    connect(&m_wndFileBar, &CFileBar::FileChosen, this, [this](int mode, const QString& path) {
        m_line.FileChosen(static_cast<LinkMode>(mode), QFile::encodeName(path).toStdString());
        RefreshState();
    });
    // Wired before the worker starts, so the menu always has the engine's
    // mode to draw its check marks from.
    m_wndFileBar.SetLink(&m_link);
}

QAction* CMainFrame::AddCommand(QMenu* menu, int commandId, const QString& text,
                                const char* prompt) {
    QAction* action = menu->addAction(text);
    action->setData(commandId);
    action->setObjectName(ResourceObjectName(commandId));
    if (prompt != nullptr) {
        action->setStatusTip(QString::fromLatin1(prompt));
    }
    return action;
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exitAction =
        AddCommand(file, res::ID_APP_EXIT, QStringLiteral("E&xit"), res::kPromptExit);
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    m_settingMenu = menuBar()->addMenu(QStringLiteral("Setting"));
    m_actEraseKey =
        AddCommand(m_settingMenu, res::ID_SETTING_ERASE_KEY, QStringLiteral("Erase Key"), nullptr);
    m_actDownloadSerialNo =
        AddCommand(m_settingMenu, res::ID_SETTING_DOWNLOAD_SERIAL_NO,
                   QStringLiteral("Download Serial No."), res::kPromptDownloadSerialNo);
    m_actComPort =
        AddCommand(m_settingMenu, res::ID_SETTING_COM_PORT, QStringLiteral("Com Port"), nullptr);
    QAction* protocolLog = AddCommand(m_settingMenu, res::ID_SETTING_PROTOCOL_LOG,
                                      QStringLiteral("Protocol Log..."), res::kPromptProtocolLog);
    AddSendKeysItem();
    QAction* serialLedger =
        AddCommand(m_settingMenu, res::ID_SETTING_SERIAL_LEDGER, QStringLiteral("Serial Ledger..."),
                   res::kPromptSerialLedger);
    connect(serialLedger, &QAction::triggered, this, &CMainFrame::OnSettingSerialLedger);
    m_settingMenu->addSeparator();
    m_actConnect =
        AddCommand(m_settingMenu, res::ID_SETTING_CONNECT, QStringLiteral("Connect"), nullptr);
    m_actEraseKey->setCheckable(true);
    m_actDownloadSerialNo->setCheckable(true);

    connect(m_actEraseKey, &QAction::triggered, this, &CMainFrame::OnSettingEraseKey);
    connect(m_actDownloadSerialNo, &QAction::triggered, this,
            &CMainFrame::OnSettingDownloadSerialNo);
    connect(m_actComPort, &QAction::triggered, this, &CMainFrame::OnSettingComPort);
    connect(m_actConnect, &QAction::triggered, this, &CMainFrame::OnSettingConnect);
    connect(protocolLog, &QAction::triggered, this, &CMainFrame::OnSettingProtocolLog);
    connect(m_settingMenu, &QMenu::aboutToShow, this, &CMainFrame::OnUpdateSettingConnect);
    connect(m_settingMenu, &QMenu::aboutToShow, this, &CMainFrame::ShowModeChecks);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddCommand(help, res::ID_APP_ABOUT, QStringLiteral("&About DVKova..."), res::kPromptAbout);
}

QAction* CMainFrame::Action(int commandId) const {
    return findChild<QAction*>(ResourceObjectName(commandId));
}

// The message pane (menu prompts cover it while a menu is open) and the three
// lock indicators, each showing its text while its lock is on.
void CMainFrame::CreateStatusPanes() {
    setStatusBar(&m_wndStatusBar);
    m_panes = new CStatusPanes;
    m_message = m_panes->MessageLabel();
    m_message->SetWhole(QString::fromLatin1(res::kIdleMessage));
    m_wndStatusBar.addWidget(m_panes, 1);

    const char* texts[] = {res::kIndicatorCaps, res::kIndicatorNum, res::kIndicatorScrl};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel;
        pane->setObjectName(QString::fromLatin1(texts[i]));
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromLatin1(texts[i])) +
                              2 * pane->fontMetrics().averageCharWidth());
        m_panes->AddIndicator(pane);
        m_indicators[i] = pane;
    }
    // Nothing polls: the locks change only with a key press, here or in
    // another program (then seen when this one becomes active again).
    m_ledTimer.setSingleShot(true);
    connect(&m_ledTimer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
    qApp->installEventFilter(this);
    UpdateIndicators();
}

QString CMainFrame::IdleMessage() const {
    return m_message->Whole();
}

QLabel* CMainFrame::Indicator(CKeyLockLeds::Lock lock) const {
    return m_indicators[static_cast<int>(lock)];
}

void CMainFrame::UpdateIndicators() {
    const char* texts[] = {res::kIndicatorCaps, res::kIndicatorNum, res::kIndicatorScrl};
    const CKeyLockLeds::Lock locks[] = {CKeyLockLeds::Lock::Caps, CKeyLockLeds::Lock::Num,
                                        CKeyLockLeds::Lock::Scroll};
    for (int i = 0; i < 3; ++i) {
        const QString text = m_leds.IsOn(locks[i]) ? QString::fromLatin1(texts[i]) : QString();
        if (m_indicators[i]->text() != text) {
            m_indicators[i]->setText(text);
        }
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool activated = type == QEvent::ApplicationStateChange &&
                           static_cast<QApplicationStateChangeEvent*>(event)->applicationState() ==
                               Qt::ApplicationActive;
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || activated) &&
        !m_ledTimer.isActive()) {
        m_ledTimer.start(kLedSettleMs);
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::ShowStatus(const QString& text) {
    m_line.SetMessage(text.toStdString());
    RefreshState();
}

void CMainFrame::PostStatus(const QString& text) {
    m_line.SetMessage(text.toStdString()); // its change handler posts the redraw
}

void CMainFrame::RefreshState() {
    const StatusRows rows = m_line.Rows();
    m_panes->SetState(QString::fromStdString(rows.state));
    m_panes->SetSerialRow(QString::fromStdString(rows.serial));
    const QString message = QString::fromStdString(rows.message);
    if (m_message->Whole() != message) {
        m_message->SetWhole(message);
    }
    ShowModeChecks();
    m_wndFileBar.ShowMode();
    OnUpdateSettingConnect();
}

// The whole 80x25 grid and every bar at their natural sizes, within the
// screen: nothing of the view is cut off at the start.
void CMainFrame::SizeToShowTheGrid() {
    // The bars' hints need not add up to the view's (the status bar takes its
    // final height only once shown): what the view still lacks once laid out
    // is added.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    layout()->activate();
    const QSize lack = m_wndView.sizeHint() - m_wndView.size();
    QSize size = this->size() + QSize(std::max(0, lack.width()), std::max(0, lack.height()));
    if (const QScreen* where = screen()) {
        size = size.boundedTo(where->availableGeometry().size());
    }
    resize(size);
}

// Centres the window, frame included, on its screen's available area. The
// frame is known only once the window is shown, so this runs before and after.
void CMainFrame::CentreOnScreen() {
    if (const QScreen* where = screen()) {
        QRect outer = frameGeometry();
        outer.moveCenter(where->availableGeometry().center());
        move(outer.topLeft());
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    StopWorker();
    QMainWindow::closeEvent(event);
}

void CMainFrame::StopWorker() {
    if (!m_worker.joinable()) {
        return;
    }
    m_link.RequestStop();
    m_wndFileBar.Release();
    m_port.Close();
    m_worker.join();
    m_report.Finish(); // the box in hand, cut short by the end
    m_protocolLog.Flush();
}
