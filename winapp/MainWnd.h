#pragma once
// The main window: the menu, the file selection bar at the top, the terminal
// view, and the four status rows. It owns the serial port, the link engine,
// the line's model and the terminal model, and runs the one worker thread
// (LinkThreadProc) that serves the STB. It draws what the model says and
// forwards the user's commands to it; the model decides.
//
// The model and the engine tell changes on the worker; each posts one
// message here, and the window redraws from the model on its own thread.
//
// Closing stops the worker before anything it uses goes away: the engine's
// stop is raised, a waiting file prompt is let go (an open file dialog is
// cancelled), the port is closed (which cancels a waiting write) and the
// thread is joined. The worker never waits for this thread.

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "FileBar.h"
#include "StatusRows.h"
#include "TermView.h"
#include "link/engine/StbLink.h"
#include "link/platform/SameFile.h"
#include "link/records/BootReport.h"
#include "link/records/ProtocolLog.h"
#include "model/LineModel.h"
#include "model/LineRecords.h"
#include "model/PromptGate.h"
#include "serial/CommPort.h"
#include "serial/ReconnectingPort.h"
#include "terminal/TerminalModel.h"

class CMainWnd {
public:
    // statusFile: when not empty, the status rows and the connect item's
    // text are written there after each change (a test reads what the
    // window shows).
    explicit CMainWnd(std::string statusFile) : m_statusFile(std::move(statusFile)) {}
    ~CMainWnd() { StopWorker(); }
    CMainWnd(const CMainWnd&) = delete;
    CMainWnd& operator=(const CMainWnd&) = delete;

    static bool Register(HINSTANCE instance);
    // Creates, sizes and shows the window and starts the worker.
    bool Create(int show);
    HWND Hwnd() const { return m_hwnd; }

private:
    friend unsigned LinkThreadProc(CMainWnd* wnd);

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnCreate();
    void Layout();
    // The size that shows the whole 80x25 grid and both bars.
    void SizeToShowTheGrid();
    void OnClose();
    // After a file dialog returned: a close asked for meanwhile is done now.
    void DestroyIfClosing();
    void StopWorker();

    // Draws the rows, the marks and the file bar's button from the model.
    void RefreshState();
    void WriteStatusFile();
    // Any thread: the model's message row.
    void PostStatus(const std::string& text) { m_line.SetMessage(text); }

    // Menu commands (MenuCommands.cpp).
    void OnCommand(int id);
    void OnSettingComPort();
    void OnSendKeys();
    void OnKeysTyped(const std::string& bytes);

    // The protocol log and the ledger asked for (RecordFiles.cpp); the
    // line's records decide.
    void OnSettingProtocolLog();
    void OnSettingSerialLedger();

    HWND m_hwnd = nullptr;
    std::string m_statusFile;
    CCommPort m_port;
    CReconnectingPort m_portLine{m_port};
    CStbLink m_link;
    CLineModel m_line{m_port, m_portLine, m_link};
    CTerminalModel m_terminal;
    CBootReport m_report{&m_terminal};
    CProtocolLog m_protocolLog{&m_terminal};
    CLineRecords m_records{m_port, m_link, m_line, m_report, m_protocolLog};
    CFileBar m_fileBar{m_link};
    CPromptGate m_prompt{m_fileBar};
    CTermView m_view{m_terminal};
    CStatusRows m_status;
    std::atomic<bool> m_redrawPosted{false};
    bool m_closing = false;
    std::thread m_worker;
};

// The worker thread's body: wires the engine, opens the port and the capture
// file, and runs the receive loop until the window stops it. Returns 0.
unsigned LinkThreadProc(CMainWnd* wnd);
