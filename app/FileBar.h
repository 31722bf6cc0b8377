#pragma once
// The file selection bar: the path of the file the engine works from and a
// button that opens a file dialog to choose it ("Open SDL" for a loader image
// in download mode, "Open SER" for a serial-number list in serial-number mode).
//
// It is the user interface's only channel into the engine: the menu commands
// set the mode and the erase flag through it, and the path chosen in its
// dialog goes to the engine. A path typed into the edit is shown but never
// used. The engine asks it for a file through IFilePrompt on the worker
// thread; the request is served on the user interface thread and the worker
// waits until the dialog has closed, or until Release lets it go.

#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "link/LinkHost.h"
#include "link/LinkTypes.h"

class CStbLink;
class QFileDialog;
class QLineEdit;
class QPushButton;

class CFileBar : public QWidget, public IFilePrompt {
    Q_OBJECT

public:
    explicit CFileBar(QWidget* parent = nullptr);
    ~CFileBar() override;
    CFileBar(const CFileBar&) = delete;
    CFileBar& operator=(const CFileBar&) = delete;

    // User interface thread: records the mode, sets the button's text and
    // passes the mode on to the engine (once one is set).
    void SetMode(int mode);
    // Copies the bar's mode into the engine, if one is set. Any thread.
    void PushMode();
    // Passes the erase flag straight to the engine, if one is set.
    void SetEraseKey(int flag);
    // The engine that receives mode, erase flag and path (set once by the worker).
    void SetLink(CStbLink* link);

    // Worker thread: asks the user interface thread for a file and waits until
    // its dialog has closed. True when the engine should try again (a file was
    // chosen, or the dialog was cancelled); false once Release has run.
    bool RequestFile(const FileRequest& request) override;
    // User interface thread: lets every waiting and later request go with
    // false and rejects an open dialog. Used when the program stops.
    void Release();

    // The filters the dialog offers in a mode (Qt notation).
    static QStringList Filters(int mode);

    QLineEdit* PathEdit() const { return m_edit; }
    QPushButton* OpenButton() const { return m_button; }
    // The file dialog while it is open, else null.
    QFileDialog* OpenDialog() const { return m_dialog; }

    QString m_path;                      // the path last chosen; what the edit shows
    CStbLink* m_pLink = nullptr;         // guarded by m_linkMutex
    LinkMode m_mode = kLinkModeDownload; // guarded by m_linkMutex

public slots:
    // Runs the file dialog for the current mode; a chosen path goes to the
    // edit and the engine. Paths longer than 259 bytes are refused.
    void OnOpenFile();

signals:
    // Something worth telling the user in the status bar.
    void Message(const QString& text);

private:
    void ServeRequest(uint64_t ticket, const QString& reason);
    void TakePath(const QString& path);
    void AnswerRequests();
    bool Released();

    QLineEdit* m_edit = nullptr;
    QPushButton* m_button = nullptr;
    QFileDialog* m_dialog = nullptr;
    QString m_requestReason; // why the engine asks, while its dialog runs

    std::mutex m_linkMutex;
    std::mutex m_promptMutex; // guards the three fields below
    std::condition_variable m_promptDone;
    uint64_t m_requested = 0; // tickets handed out to waiting requests
    uint64_t m_answered = 0;  // every ticket up to this one has had its dialog
    bool m_released = false;
};
