/*
 * The frame window ties the file bar, the terminal view and the status rows to the link and its
 * worker thread. Proc binds the object to its window, and Handle passes messages on to the parts.
 * Changes in the line's model come back as a posted WM_APP_MODEL, on which RefreshState copies the
 * model's state into the rows, the menu and the bar. Create starts the worker after the window and
 * its handlers are in place, and closing joins it before the window is destroyed.
 */
#include "MainWnd.h"

#include <algorithm>
#include <fstream>

#include "Res.h"
#include "WinIds.h"
#include "model/LineWorker.h"

namespace {
// Counted from 0 with separators included, so it has to follow any change to the menu's order.
constexpr int kMenuConnectPos = 7; // "Connect" / "Disconnect" in the Setting menu
} // namespace

bool CMainWnd::Register(HINSTANCE instance) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(res::IDR_MAINFRAME));
    wc.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(res::IDR_MAINFRAME),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour used as a class brush is given as its index plus one, so that index 0 is not
    // mistaken for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszMenuName = MAKEINTRESOURCEA(res::IDR_MAINFRAME);
    wc.lpszClassName = win::kFrameClass;
    // The view's class has to exist before OnCreate makes the view.
    return RegisterClassExA(&wc) != 0 && CTermView::Register(instance);
}

bool CMainWnd::Create(int show) {
    // WM_CREATE is handled inside this call, so the child windows exist when it returns;
    // SizeToShowTheGrid relies on their heights.
    m_hwnd =
        CreateWindowExA(0, win::kFrameClass, res::kMainTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    if (m_hwnd == nullptr) {
        return false;
    }
    SizeToShowTheGrid();
    ShowWindow(m_hwnd, show);
    UpdateWindow(m_hwnd);
    SetFocus(m_view.Hwnd());
    // Started last, when OnCreate has connected the events the worker may raise.
    m_worker = std::thread(LinkThreadProc, this);
    return true;
}

void CMainWnd::OnCreate() {
    // m_hwnd is already valid, because Proc stores it at WM_NCCREATE, before CreateWindowExA has
    // returned.
    m_fileBar.Create(m_hwnd, res::IDC_PATH, res::IDC_OPEN_FILE, win::WM_APP_PROMPT);
    m_view.Create(m_hwnd, win::IDC_VIEW, m_hwnd, win::WM_APP_TERM);
    m_status.Create(m_hwnd, win::IDC_STATUS_FIRST, m_hwnd, win::WM_APP_PROGRESS);
    m_fileBar.SetHandlers(
        [this](LinkMode mode, const std::string& path) {
            m_line.FileChosen(mode, path);
            RefreshState();
        },
        [this](const std::string& text) { PostStatus(text); });
    m_view.SetKeysHandler([this](const std::string& bytes) { OnKeysTyped(bytes); });

    m_link.AddEventListener(&m_status.Listener());
    WireLineEvents(m_port, m_link, m_line, m_prompt, m_report);
    // One redraw waits in the queue at a time.
    m_line.SetChangedHandler([this] {
        // Three changes before the window gets to its queue post one message: the first exchange
        // finds false, the others true.
        if (!m_redrawPosted.exchange(true)) {
            PostMessageA(m_hwnd, win::WM_APP_MODEL, 0, 0);
        }
    });
    RefreshState();
}

// The grid whole, the bar above and the rows below, within the work area.
void CMainWnd::SizeToShowTheGrid() {
    const SIZE grid = m_view.GridSize();
    const int edge = 2 * GetSystemMetrics(SM_CXEDGE);
    RECT rect{0, 0, grid.cx + edge, m_fileBar.Height() + grid.cy + edge + m_status.Height()};
    // Grows the client size by caption, borders and menu. The left and top edges turn negative, so
    // the sizes below are taken as differences.
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int width = std::min(rect.right - rect.left, work.right - work.left);
    const int height = std::min(rect.bottom - rect.top, work.bottom - work.top);
    // Centred in the work area: with 1920 across and a window of 700, the left edge lies 610 from
    // the area's own left.
    SetWindowPos(m_hwnd, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainWnd::Layout() {
    RECT client{};
    GetClientRect(m_hwnd, &client);
    const int width = static_cast<int>(client.right);
    const int height = static_cast<int>(client.bottom);
    const int bar = m_fileBar.Height();
    const int rows = m_status.Height();
    m_fileBar.Layout(width);
    // The view gets what the bar and rows leave: of 480 with a bar of 28 and rows of 60, it has
    // 392. In a window too low for all three it shrinks to 0, and the rows stay below the bar.
    MoveWindow(m_view.Hwnd(), 0, bar, width, std::max(0, height - bar - rows), TRUE);
    m_status.Layout(std::max(bar, height - rows), width);
}

void CMainWnd::RefreshState() {
    // Cleared before the model is read: a change that comes during the reading then posts another
    // message instead of being lost.
    m_redrawPosted.store(false);
    const StatusRows rows = m_line.Rows();
    const ModeMarks marks = m_line.Marks();
    m_status.SetState(rows.state);
    m_status.SetSerialRow(rows.serial);
    m_status.SetMessage(rows.message);
    HMENU menu = GetMenu(m_hwnd);
    CheckMenuItem(menu, res::ID_SETTING_DOWNLOAD_SERIAL_NO,
                  MF_BYCOMMAND | (marks.serialChecked ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, res::ID_SETTING_ERASE_KEY,
                  MF_BYCOMMAND | (marks.eraseChecked ? MF_CHECKED : MF_UNCHECKED));
    ModifyMenuA(GetSubMenu(menu, 1), kMenuConnectPos, MF_BYPOSITION | MF_STRING,
                res::ID_SETTING_CONNECT, m_line.ConnectItemText());
    m_fileBar.ShowMode(marks.openButton);
    WriteStatusFile();
}

// The rows as the bar shows them, read back from its controls, one a line,
// then the Setting menu's connect item as the menu shows it.
void CMainWnd::WriteStatusFile() {
    if (m_statusFile.empty()) {
        return;
    }
    // Written under another name and then moved over the old file, so a reader does not meet a
    // half-written one. The inner block closes the stream before the move.
    const std::string temporary = m_statusFile + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (int row = 0; row < CStatusRows::kRowCount; ++row) {
            out << m_status.RowText(row) << '\n';
        }
        char item[64] = {};
        GetMenuStringA(GetMenu(m_hwnd), res::ID_SETTING_CONNECT, item, sizeof item, MF_BYCOMMAND);
        out << item << '\n';
    }
    MoveFileExA(temporary.c_str(), m_statusFile.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void CMainWnd::OnClose() {
    if (m_fileBar.DialogOpen()) {
        // The dialog's own loop runs: it is cancelled, and the window is
        // destroyed once it has returned (DestroyIfClosing).
        m_closing = true;
        // The worker is joined here while the dialog is still unwinding; its cancel is merely
        // posted and takes effect when control returns to the dialog's loop.
        StopWorker();
        return;
    }
    StopWorker();
    DestroyWindow(m_hwnd);
}

void CMainWnd::DestroyIfClosing() {
    if (m_closing && !m_fileBar.DialogOpen() && m_hwnd != nullptr) {
        DestroyWindow(m_hwnd);
    }
}

void CMainWnd::StopWorker() {
    // Makes a second call, or one before the worker was started, do nothing.
    if (!m_worker.joinable()) {
        return;
    }
    // The stop is requested first, then the waits the worker may be in are ended: a file request,
    // the port line's wait, the open port. Joining before these could block the window for good.
    m_link.RequestStop();
    m_fileBar.Release();
    m_portLine.StopWaiting();
    m_port.Close();
    m_worker.join();
    // After the join, so that the worker can add nothing behind the last output.
    m_report.Finish(); // the box in hand, cut short by the end
    m_protocolLog.Flush();
}

LRESULT CALLBACK CMainWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* self = static_cast<CMainWnd*>(create->lpCreateParams);
        self->m_hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Null for messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO; these get the default
    // handling.
    auto* self = reinterpret_cast<CMainWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return self != nullptr ? self->Handle(msg, wParam, lParam)
                           : DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CMainWnd::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_SETFOCUS:
        // The frame takes no typing itself, so focus given to it goes on to the view.
        SetFocus(m_view.Hwnd());
        return 0;
    case WM_ACTIVATE:
    case WM_KEYUP:
        m_status.UpdateIndicators();
        break;
    case WM_MOUSEWHEEL:
        return SendMessageA(m_view.Hwnd(), msg, wParam, lParam);
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == CStatusRows::kTimerId) {
            m_status.OnTimer();
        }
        return 0;
    case win::WM_APP_MODEL:
        RefreshState();
        return 0;
    case win::WM_APP_TERM:
        m_view.TakeChanges();
        m_status.UpdateIndicators();
        return 0;
    case win::WM_APP_PROGRESS:
        m_status.TakeRepaintRequest();
        // The file is read back from the controls, so it follows the rows' update.
        WriteStatusFile();
        return 0;
    case win::WM_APP_PROMPT:
        m_fileBar.ServeRequests();
        // ServeRequests may have run a dialog whose loop handled WM_CLOSE; the destruction put off
        // by OnClose is done now.
        DestroyIfClosing();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(m_hwnd, msg, wParam, lParam);
}
