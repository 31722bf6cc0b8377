#pragma once
// The main window: the menu, the file selection bar at the top, the terminal
// view, and the status bar with its message pane and lock indicators. It owns
// the serial port, the link engine and the terminal model, and runs the one
// worker thread (LinkWorkerProc) that serves the STB.
//
// Closing the window stops the worker before anything it uses goes away:
// the engine's stop is raised, a waiting file prompt is let go (an open file
// dialog is rejected), the port is closed (which cancels a waiting write) and
// the thread is joined. The worker never waits for this thread, so the join
// cannot deadlock, even from inside the file dialog's event loop.

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <memory>
#include <thread>

#include "app/FileBar.h"
#include "app/KeyLockLeds.h"
#include "app/StatusPanes.h"
#include "link/engine/StbLink.h"
#include "link/records/BootReport.h"
#include "link/records/ProtocolLog.h"
#include "model/LineModel.h"
#include "model/LineRecords.h"
#include "model/PromptGate.h"
#include "serial/CommPort.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalView.h"

class CFitLabel;
class CReconnectingPort;
class CSettingCfg;
class QAction;
class QMenu;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    // Builds the view and the bars, sizes, centres and shows the window, and
    // starts the worker.
    CMainFrame();
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Stops and joins the worker; does nothing once it has been joined.
    void StopWorker();
    bool WorkerJoined() const { return !m_worker.joinable(); }

    // The menu item of a command number (res::ID_...), or null.
    QAction* Action(int commandId) const;
    QMenu* SettingMenu() const { return m_settingMenu; }
    // The message pane's text when no menu prompt covers it: "Ready", or why
    // the port last failed to open.
    QString IdleMessage() const;
    QLabel* Indicator(CKeyLockLeds::Lock lock) const;

    // Gives the model a message for the message pane. ShowStatus on this
    // thread (drawn at once); PostStatus from any (drawn when this thread gets to it).
    void ShowStatus(const QString& text);
    void PostStatus(const QString& text);
    // The status bar's rows: connection and mode, image, progress, message.
    CStatusPanes* StatusPanes() const { return m_panes; }
    // Draws the rows, the marks and the file bar's button from the model.
    void RefreshState();

    CCommPort m_port;

private:
    // How the port waits for a lost device is this platform's own: the
    // window holds it without knowing it (PortReturn.cpp makes it), and the
    // line's model says each step.
    struct PortLineDeleter {
        void operator()(CReconnectingPort* line) const;
    };
    using PortLinePtr = std::unique_ptr<CReconnectingPort, PortLineDeleter>;
    static PortLinePtr NewPortLine(CCommPort& port);
    PortLinePtr m_portLineHeld{NewPortLine(m_port)};

public:
    CReconnectingPort& m_portLine{*m_portLineHeld}; // the port as the engine uses it
    CStbLink m_link;
    CLineModel m_line{m_port, m_portLine, m_link}; // what this window shows and decides
    CTerminalModel m_terminal;                     // the text sink the engine writes to
    // They keep account of what happens on the line; the worker adds them to
    // the engine before the loop runs (see RecordFiles.cpp).
    CBootReport m_report{&m_terminal};
    CProtocolLog m_protocolLog{&m_terminal};
    // What the report, the log and the ledger may be (model/LineRecords.h).
    CLineRecords m_records{m_port, m_link, m_line, m_report, m_protocolLog};
    QStatusBar m_wndStatusBar;
    CTerminalView m_wndView;
    CFileBar m_wndFileBar;
    // The engine asks for files through it: a cancel is not asked again at
    // each retry of the same box (see PromptGate.h).
    CPromptGate m_prompt{m_wndFileBar};
    QToolBar m_wndReBar;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Key presses and re-activation anywhere in the program re-read the lock LEDs.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // No context menu: the bar can be neither hidden nor moved.
    QMenu* createPopupMenu() override { return nullptr; }

private slots:
    void OnSettingConnect();
    void OnUpdateSettingConnect();
    void OnSettingComPort();
    void OnSettingDownloadSerialNo();
    void OnSettingEraseKey();
    void OnSettingProtocolLog();
    void OnSettingSerialLedger();

public:
    // The protocol log goes to path from now on; false (and said in the
    // status bar) when it cannot, and then it goes on where it went.
    bool UseProtocolLog(const QString& path);
    // The serial-number ledger is location (a file, a postgresql:// URI, or
    // "" for the station's default) from now on and in later runs; false
    // (and said in the status bar) when it is one of the program's other
    // files, and then the ledger stays as it was (LedgerSetting.cpp).
    bool UseLedger(const QString& location);
    // The ledger's file, "" for a database.
    std::string LedgerFile() const { return m_records.LedgerFile(); }

private:
    friend unsigned LinkWorkerProc(void* param);

    void CreateBars();
    void CreateMenus();
    void CreateStatusPanes();
    void UpdateIndicators();
    void SizeToShowTheGrid();
    void CentreOnScreen();
    void ChooseMode(ModeItem item);
    // Sets both mode items' check marks from the model.
    void ShowModeChecks();
    QAction* AddCommand(QMenu* menu, int commandId, const QString& text, const char* prompt);
    // The Setting menu's check item that sends keys typed in the view to the
    // STB, kept in the program's own settings (TypedKeys.cpp).
    void AddSendKeysItem();

    QMenu* m_settingMenu = nullptr;
    QAction* m_actEraseKey = nullptr;
    QAction* m_actDownloadSerialNo = nullptr;
    QAction* m_actComPort = nullptr;
    QAction* m_actConnect = nullptr;
    CFitLabel* m_message = nullptr;
    CStatusPanes* m_panes = nullptr;
    QLabel* m_indicators[3] = {};
    CKeyLockLeds m_leds;
    QTimer m_ledTimer;                       // single shot: the LEDs settle after a key
    std::atomic<bool> m_redrawPosted{false}; // a model change waits in the event queue
    std::thread m_worker;
};

// The worker thread's body: wires the engine, opens the port and the capture
// file, and runs the receive loop until the frame stops it. Returns 0.
unsigned LinkWorkerProc(void* param);
