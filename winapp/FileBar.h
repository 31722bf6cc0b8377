#pragma once
// The file selection bar: the path of the file the engine works from and a
// button that opens the file dialog (GetOpenFileName) to choose it ("Open
// SDL" for a loader image in download mode, "Open SER" for a serial-number
// list in serial-number mode). Each mode has its own file; a path typed into
// the edit is shown but never used (Enter presses the button).
//
// The engine asks for a file through IFilePrompt on the worker: the request
// waits in a CPromptWait, a message wakes the window's thread, which runs the
// dialog and answers (the path, Cancel, or a stop).

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "link/api/LinkHost.h"
#include "model/PromptWait.h"

class CStbLink;

class CFileBar : public IFilePrompt {
public:
    // chosen: the user chose path for mode on their own (the window's thread).
    using ChosenFn = std::function<void(LinkMode mode, const std::string& path)>;
    using MessageFn = std::function<void(const std::string& text)>;

    explicit CFileBar(CStbLink& link) : m_link(link) {}
    ~CFileBar() override { m_wait.Release(); }
    CFileBar(const CFileBar&) = delete;
    CFileBar& operator=(const CFileBar&) = delete;

    // The edit and the button as children of parent; requests are woken
    // with promptMessage posted to parent.
    void Create(HWND parent, int editId, int buttonId, UINT promptMessage);
    void SetHandlers(ChosenFn chosen, MessageFn message) {
        m_onChosen = std::move(chosen);
        m_onMessage = std::move(message);
    }
    // The bar's height, and its place across the window's width.
    int Height() const { return m_height; }
    void Layout(int width);

    // Shows the button text and the file of the engine's mode.
    void ShowMode(const char* buttonText);
    // The button (or Enter in the edit).
    void OnOpenFile();
    // On promptMessage: one dialog per mode asked for, oldest first.
    void ServeRequests();
    // Every waiting and later request gets Stopping; an open dialog is cancelled.
    void Release();
    bool DialogOpen() const { return m_dialogOpen; }
    HWND Edit() const { return m_edit; }

    FileAnswer RequestFile(const FileRequest& request) override;

private:
    FileAnswer RunDialog(LinkMode mode, const std::string& reason);

    CStbLink& m_link;
    HWND m_parent = nullptr;
    HWND m_edit = nullptr;
    HWND m_button = nullptr;
    UINT m_promptMessage = 0;
    DWORD m_thread = 0;
    int m_height = 24;
    bool m_dialogOpen = false;
    std::atomic<bool> m_posted{false};
    CPromptWait m_wait;
    ChosenFn m_onChosen;
    MessageFn m_onMessage;
};
