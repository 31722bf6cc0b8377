#pragma once
// The file selection bar: the path of the file the engine works from and a
// button that opens a file dialog to choose it ("Open SDL" for a loader image
// in download mode, "Open SER" for a serial-number list in serial-number mode).
//
// Each mode has its own file: the bar shows the file of the engine's mode,
// and a file chosen in the dialog becomes the file of that mode only. A path
// the user chooses on their own goes to the engine; a path typed into the
// edit is shown but never used. The menu's mode choices reach the engine
// through the window's model, and the window then has the bar show the
// engine's mode (ShowMode).
//
// The engine asks it for a file through IFilePrompt on the worker thread; the
// request is served on the user interface thread and the answer (the chosen
// path, Cancel, or a stop) returns to the engine, which takes the path itself.

#include <QString>
#include <QWidget>

#include <mutex>

#include "link/api/LinkHost.h"
#include "link/api/LinkTypes.h"
#include "model/PromptWait.h"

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

    // User interface thread: passes the mode on to the engine (once one is
    // set) and shows that mode's button text and file.
    void SetMode(int mode);
    // Passes the erase flag straight to the engine, if one is set.
    void SetEraseKey(int flag);
    // The engine that receives mode, erase flag and paths; it takes the mode
    // chosen so far at once. Any thread.
    void SetLink(CStbLink* link);
    // The engine's mode once one is set, else the mode chosen so far.
    LinkMode Mode();
    // Shows the button text and the file of the engine's mode as it is now.
    void ShowMode() { ShowMode(Mode()); }

    // Worker thread: asks the user interface thread for a file and waits until
    // its dialog has closed (Chosen or Cancelled) or Release has run (Stopping).
    FileAnswer RequestFile(const FileRequest& request) override;
    // User interface thread: every waiting and later request gets Stopping and
    // an open dialog is rejected. Used when the program stops.
    void Release();

    // The filters the dialog offers in a mode (Qt notation).
    static QStringList Filters(int mode);

    // The file last chosen for a mode.
    QString Path(LinkMode mode) const { return m_paths[mode == kLinkModeSerial ? 1 : 0]; }
    QLineEdit* PathEdit() const { return m_edit; }
    QPushButton* OpenButton() const { return m_button; }
    // The file dialog while it is open, else null.
    QFileDialog* OpenDialog() const { return m_dialog; }
    // Whether a request of the engine waits for an answer. Any thread.
    bool RequestWaiting() const { return m_wait.Oldest().has_value(); }

public slots:
    // Runs the file dialog for the current mode; a chosen path becomes that
    // mode's file in the edit and the engine. Paths longer than 259 bytes are refused.
    void OnOpenFile();

signals:
    // Something worth telling the user in the status bar.
    void Message(const QString& text);
    // The user chose path for mode (a LinkMode) on their own.
    void FileChosen(int mode, const QString& path);

private:
    void ServeRequests();
    FileAnswer RunDialog(LinkMode mode, const QString& reason);
    void ShowMode(LinkMode mode);
    void Remember(LinkMode mode, const QString& path);

    QLineEdit* m_edit = nullptr;
    QPushButton* m_button = nullptr;
    QFileDialog* m_dialog = nullptr;
    QString m_paths[2]; // by LinkMode: loader image, serial-number list

    // Guards the engine pointer and the mode chosen before there was one, and
    // is held across each call into the engine, so SetLink on another thread
    // never swaps the engine in the middle of one.
    std::mutex m_linkMutex;
    CStbLink* m_pLink = nullptr;
    LinkMode m_mode = kLinkModeDownload; // until an engine is set
    CPromptWait m_wait;
};
