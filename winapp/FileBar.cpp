#include "FileBar.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "WinText.h"
#include "link/engine/StbLink.h"

namespace {

// Filters as the common dialog takes them: pairs of text and pattern, each
// ending in a zero, the whole list in a second zero.
const char* Filters(LinkMode mode) {
    return mode == kLinkModeSerial
               ? "DV SER Files (*.ser)\0*.ser\0All Files (*.*)\0*.*\0"
               : "IA SDL Files (*.sdl;*.k?\?)\0*.sdl;*.k?\?\0All Files (*.*)\0*.*\0";
}

// Cancels the open dialog of this thread (the program stops while it is open).
BOOL CALLBACK CancelDialog(HWND hwnd, LPARAM owner) {
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) == "#32770" &&
        GetWindow(hwnd, GW_OWNER) == reinterpret_cast<HWND>(owner)) {
        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

// Enter in the edit presses the bar's button, as in a dialog; the typed
// text is not used.
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR buttonId,
                          DWORD_PTR /*data*/) {
    if (msg == WM_KEYDOWN && wParam == VK_RETURN) {
        PostMessageA(GetParent(hwnd), WM_COMMAND, buttonId, 0);
        return 0;
    }
    if (msg == WM_CHAR && wParam == '\r') {
        return 0; // no beep
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

} // namespace

void CFileBar::Create(HWND parent, int editId, int buttonId, UINT promptMessage) {
    m_parent = parent;
    m_promptMessage = promptMessage;
    m_thread = GetCurrentThreadId();
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    m_edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10, 10,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(editId)),
                             GetModuleHandleA(nullptr), nullptr);
    m_button = CreateWindowExA(0, "BUTTON", "Open SDL",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttonId)),
                               GetModuleHandleA(nullptr), nullptr);
    SetWindowSubclass(m_edit, EditProc, static_cast<UINT_PTR>(buttonId), 0);
    SendMessageA(m_edit, WM_SETFONT, font, TRUE);
    SendMessageA(m_button, WM_SETFONT, font, TRUE);
    HDC dc = GetDC(m_edit);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_edit, dc);
    m_height = metrics.tmHeight + 12;
}

// The edit takes the width the button leaves; the button has room for "Open SDL".
void CFileBar::Layout(int width) {
    const int buttonWidth = m_height * 4;
    const int margin = 3;
    const int editWidth = std::max(10, width - buttonWidth - 3 * margin);
    MoveWindow(m_edit, margin, margin, editWidth, m_height - 2 * margin, TRUE);
    MoveWindow(m_button, 2 * margin + editWidth, margin, buttonWidth, m_height - 2 * margin, TRUE);
}

void CFileBar::ShowMode(const char* buttonText) {
    if (WindowTextOf(m_button) != buttonText) {
        SetWindowTextA(m_button, buttonText);
    }
    const std::string path = m_link.Path(m_link.Mode());
    if (WindowTextOf(m_edit) != path) {
        SetWindowTextA(m_edit, path.c_str());
    }
}

FileAnswer CFileBar::RequestFile(const FileRequest& request) {
    const std::optional<uint64_t> ticket = m_wait.Enter(request);
    if (!ticket) {
        return FileAnswer::Stopping();
    }
    if (GetCurrentThreadId() == m_thread) {
        // Asked on the window's own thread: waiting here would never end.
        m_wait.Answer(*ticket, FileAnswer::Cancelled());
    } else if (!m_posted.exchange(true)) {
        PostMessageA(m_parent, m_promptMessage, 0, 0);
    }
    return m_wait.Wait(*ticket);
}

void CFileBar::ServeRequests() {
    m_posted.store(false);
    while (!m_dialogOpen) {
        const std::optional<CPromptWait::Pending> pending = m_wait.Oldest();
        if (!pending) {
            return;
        }
        const LinkMode mode = pending->request.mode;
        const FileAnswer answer = RunDialog(mode, pending->request.reason);
        m_wait.AnswerAll(mode, answer);
        ShowMode(mode == kLinkModeSerial ? "Open SER" : "Open SDL");
    }
}

void CFileBar::OnOpenFile() {
    if (m_dialogOpen || m_wait.Released()) {
        return;
    }
    const LinkMode mode = m_link.Mode();
    const FileAnswer answer = RunDialog(mode, {});
    if (answer.kind == FileAnswer::Kind::Chosen) {
        m_link.SetPath(mode, answer.path);
        SetWindowTextA(m_edit, answer.path.c_str());
        if (m_onChosen) {
            m_onChosen(mode, answer.path);
        }
    }
    m_wait.AnswerAll(mode, answer); // an engine's request that came meanwhile
    ServeRequests();
}

// Any name may be chosen: the engine finds out when it opens the file. When
// the engine asked, the title says why.
FileAnswer CFileBar::RunDialog(LinkMode mode, const std::string& reason) {
    std::vector<char> path(CStbLink::kPathSize + 1, '\0');
    const std::string title = reason.empty() ? "Open" : "Open: " + reason;
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_parent;
    ofn.lpstrFilter = Filters(mode);
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(CStbLink::kPathSize);
    ofn.lpstrTitle = title.c_str();
    // The working directory holds the capture file and the report: it stays.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    m_dialogOpen = true;
    const BOOL ok = GetOpenFileNameA(&ofn);
    m_dialogOpen = false;
    if (m_wait.Released()) {
        return FileAnswer::Stopping();
    }
    if (!ok) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && m_onMessage) {
            m_onMessage("The path is longer than " + std::to_string(CStbLink::kPathSize - 1) +
                        " characters and was not taken");
        }
        return FileAnswer::Cancelled();
    }
    return FileAnswer::Chosen(path.data());
}

void CFileBar::Release() {
    m_wait.Release();
    if (m_dialogOpen) {
        EnumThreadWindows(m_thread, CancelDialog, reinterpret_cast<LPARAM>(m_parent));
    }
}
