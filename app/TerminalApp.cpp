/*
 * Builds the main frame, gives the application and the frame one icon, and opens the modal About
 * box when the frame's action fires. InitInstance needs a QApplication to exist already, and it
 * makes the frame that the other methods use.
 */
#include "TerminalApp.h"

#include <QAction>
#include <QApplication>

#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "res/Resource.h"

CTerminalApp::CTerminalApp() = default;

// The frame goes (and with it the worker) before the application object.
CTerminalApp::~CTerminalApp() = default;

QIcon CTerminalApp::ProgramIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/dvkova32.xpm"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/dvkova16.xpm"), QSize(16, 16));
    return icon;
}

bool CTerminalApp::InitInstance() {
    // Set before the frame is built, because a default QSettings, as the frame uses, finds its
    // file by this name.
    QApplication::setApplicationName(QString::fromLatin1(res::kAppName));
    const QIcon icon = ProgramIcon();
    QApplication::setWindowIcon(icon);

    m_pMainWnd = std::make_unique<CMainFrame>();
    m_pMainWnd->setWindowIcon(icon);
    m_pMainWnd->setWindowTitle(QString::fromLatin1(res::kMainTitle));
    if (QAction* about = m_pMainWnd->Action(res::ID_APP_ABOUT)) {
        connect(about, &QAction::triggered, this, &CTerminalApp::OnAppAbout);
    }
    return true;
}

void CTerminalApp::OnAppAbout() {
    CAboutDlg dialog(m_pMainWnd.get());
    dialog.exec();
}
