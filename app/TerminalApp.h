#pragma once
// The application object: creates and shows the main frame, gives it the
// program icon and its title, and shows the About box.

#include <QIcon>
#include <QObject>

#include <memory>

class CMainFrame;

class CTerminalApp : public QObject {
    Q_OBJECT

public:
    CTerminalApp();
    ~CTerminalApp() override;

    // Creates the main frame (which shows itself and starts the worker).
    // Always true.
    bool InitInstance();
    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }

    // The program icon, 32 x 32 and 16 x 16.
    static QIcon ProgramIcon();

public slots:
    void OnAppAbout();

private:
    std::unique_ptr<CMainFrame> m_pMainWnd;
};
