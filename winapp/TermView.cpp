/*
 * Draws a fixed grid of the terminal model's lines, scrolls through the lines the model holds,
 * copies a mouse selection and hands typed characters to m_onKeys. A model change posts a message
 * to the notify window; TakeChanges then re-arms the handler, returns to the live screen and
 * repaints. m_top and both selection ends are line numbers of the model, not rows of the window,
 * so marks stay with their text while scrolling. m_live is true while m_top is the model's screen
 * top. Register has to run before Create.
 */
#include "TermView.h"

#include <algorithm>
#include <vector>

#include "WinIds.h"
#include "WinText.h"

namespace {

constexpr int kRows = CTerminalModel::kRows;
constexpr int kCols = CTerminalModel::kCols;
constexpr int kWheelLines = 3;
constexpr int kPointSize = 10;
constexpr COLORREF kInk = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kPaper = RGB(0, 0, 0);

bool Pressed(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

} // namespace

bool CTermView::Register(HINSTANCE instance) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = win::kViewClass;
    return RegisterClassExA(&wc) != 0;
}

// The window comes first because MakeFont measures on its DC. The start screen is written before
// the update handler is set, so it posts no message; the TakeChanges call at the end shows it and
// arms the handler.
HWND CTermView::Create(HWND parent, int id, HWND notify, UINT updateMessage) {
    m_hwnd = CreateWindowExA(WS_EX_CLIENTEDGE, win::kViewClass, "",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleA(nullptr), this);
    MakeFont();
    m_model.WriteStartScreen();
    m_top = m_model.ScreenTop();
    m_model.SetUpdateHandler(
        [notify, updateMessage] { PostMessageA(notify, updateMessage, 0, 0); });
    TakeChanges();
    return m_hwnd;
}

// A fixed-pitch font of 10 points at the screen's resolution, so a high-DPI
// screen gets a larger grid, not a smaller one.
void CTermView::MakeFont() {
    HDC dc = GetDC(m_hwnd);
    // Negative asks for the character height without the internal leading. At 96 dpi this gives
    // -13, at 144 dpi -20.
    const int height = -MulDiv(kPointSize, GetDeviceCaps(dc, LOGPIXELSY), 72);
    m_font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         FIXED_PITCH | FF_MODERN, "Courier New");
    const HGDIOBJ old = SelectObject(dc, m_font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    // At least 1, since PosAt divides by both cell sizes.
    m_cellWidth = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
    m_cellHeight = std::max(1, static_cast<int>(metrics.tmHeight));
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
}

SIZE CTermView::GridSize() const {
    return SIZE{kCols * m_cellWidth + GetSystemMetrics(SM_CXVSCROLL), kRows * m_cellHeight};
}

void CTermView::TakeChanges() {
    m_model.TakeChanges(nullptr, nullptr, nullptr); // re-arms the update handler
    m_live = true;
    ScrollTo(m_model.ScreenTop());
    // ScrollTo invalidates only when m_top moves, but text can change on a screen that has not
    // scrolled.
    InvalidateRect(m_hwnd, nullptr, FALSE);
}

void CTermView::ScrollTo(int64_t top) {
    const int64_t screenTop = m_model.ScreenTop();
    // Callers may ask for any line. With the oldest at 100 and the screen top at 500, a page down
    // from 490 asks for 515 and gets 500, which also makes the view live again.
    const int64_t clamped = std::clamp(top, m_model.OldestLine(), screenTop);
    m_live = clamped == screenTop;
    if (clamped != m_top) {
        m_top = clamped;
        InvalidateRect(m_hwnd, nullptr, FALSE);
    }
    UpdateScrollBar();
}

// Positions count from the oldest line held; the page is the 25 rows shown.
void CTermView::UpdateScrollBar() {
    const int64_t oldest = m_model.OldestLine();
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // SIF_DISABLENOSCROLL greys the bar when there is nothing to scroll instead of hiding it, so
    // the client width does not change.
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // With 475 lines above the screen nMax is 499. Windows limits the position to nMax - nPage +
    // 1, here 475, which is exactly the screen top.
    info.nMax = static_cast<int>(m_model.ScreenTop() - oldest) + kRows - 1;
    info.nPage = kRows;
    info.nPos = static_cast<int>(m_top - oldest);
    SetScrollInfo(m_hwnd, SB_VERT, &info, TRUE);
}

void CTermView::OnScrollBar(WPARAM wParam) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(m_hwnd, SB_VERT, &info);
    const int64_t oldest = m_model.OldestLine();
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        ScrollBy(-1);
        break;
    case SB_LINEDOWN:
        ScrollBy(1);
        break;
    case SB_PAGEUP:
        ScrollBy(-kRows);
        break;
    case SB_PAGEDOWN:
        ScrollBy(kRows);
        break;
    case SB_TOP:
        ScrollTo(oldest);
        break;
    case SB_BOTTOM:
        ScrollTo(m_model.ScreenTop());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The thumb position comes from GetScrollInfo because the message itself carries only 16
        // bits, too few for a long history.
        ScrollTo(oldest + info.nTrackPos);
        break;
    default:
        break;
    }
}

bool CTermView::Selected(int64_t line, int col) const {
    if (!m_hasSelection) {
        return false;
    }
    // The drag may run backwards, so the ends are put in order first. Both end cells belong to the
    // selection.
    const TextPos from = std::min(m_anchor, m_end);
    const TextPos to = std::max(m_anchor, m_end);
    const TextPos here{line, col};
    return !(here < from) && !(to < here);
}

void CTermView::PaintRow(HDC dc, int row, int64_t line) {
    std::string text = m_model.Line(line);
    // Padded or cut to exactly kCols, because ExtTextOutW below reads that many characters and
    // advances. The blanks also wipe what a longer line left there. Cp1252ToWide has to give one
    // wide character per byte.
    text.resize(kCols, ' ');
    const std::wstring wide = Cp1252ToWide(text.data(), text.size());
    // Every character advances by one whole cell, so column n starts at n * m_cellWidth, as the
    // selection, the cursor and PosAt assume.
    std::vector<INT> advances(kCols, m_cellWidth);
    const int y = row * m_cellHeight;
    RECT rowRect{0, y, kCols * m_cellWidth, y + m_cellHeight};
    ExtTextOutW(dc, 0, y, ETO_OPAQUE | ETO_CLIPPED, &rowRect, wide.data(), kCols, advances.data());
    for (int col = 0; col < kCols; ++col) {
        if (Selected(line, col)) {
            RECT cell{col * m_cellWidth, y, (col + 1) * m_cellWidth, y + m_cellHeight};
            InvertRect(dc, &cell);
        }
    }
}

void CTermView::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    const HGDIOBJ old = SelectObject(dc, m_font);
    SetTextColor(dc, kInk);
    SetBkColor(dc, kPaper);
    for (int row = 0; row < kRows; ++row) {
        PaintRow(dc, row, m_top + row);
    }
    // The cursor: an underline in its cell while the live screen is shown.
    if (m_live) {
        const int row = m_model.CursorRow();
        const int col = m_model.CursorCol();
        RECT cursor{col * m_cellWidth, (row + 1) * m_cellHeight - 2, (col + 1) * m_cellWidth,
                    (row + 1) * m_cellHeight};
        // Inverted after the rows are drawn, as their opaque background would cover it. With
        // 16-pixel cells the cursor in row 24 fills y 398 to 400.
        InvertRect(dc, &cursor);
    }
    // Beyond the grid (a window larger than the default) stays blank.
    RECT client;
    GetClientRect(m_hwnd, &client);
    const HBRUSH paper = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT right{kCols * m_cellWidth, 0, client.right, client.bottom};
    RECT below{0, kRows * m_cellHeight, client.right, client.bottom};
    FillRect(dc, &right, paper);
    FillRect(dc, &below, paper);
    // m_font must not stay selected in a DC, because WM_DESTROY deletes it.
    SelectObject(dc, old);
    EndPaint(m_hwnd, &ps);
}

TextPos CTermView::PosAt(LPARAM lParam) const {
    // Signed, since a captured mouse can be left of or above the view: 65531 is read as -5 and
    // clamps to column 0. A drag outside the grid thus stays on its edge cells.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    const int row = std::clamp(y / m_cellHeight, 0, kRows - 1);
    const int col = std::clamp(x / m_cellWidth, 0, kCols - 1);
    return TextPos{m_top + row, col};
}

void CTermView::CopySelection() {
    if (!m_hasSelection || !OpenClipboard(m_hwnd)) {
        return;
    }
    const std::string text = m_model.Text(m_anchor, m_end);
    std::wstring wide = Cp1252ToWide(text.data(), text.size());
    // Line ends are kept as they are, not shown as dots.
    for (size_t i = 0; i < text.size(); ++i) {
        // Indexes text and wide together, which again needs one wide character per byte.
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\t') {
            wide[i] = static_cast<wchar_t>(text[i]);
        }
    }
    // The clipboard wants CR LF between lines.
    std::wstring crlf;
    for (wchar_t ch : wide) {
        if (ch == L'\n') {
            crlf += L'\r';
        }
        crlf += ch;
    }
    EmptyClipboard();
    // The extra character is the terminating zero that CF_UNICODETEXT requires.
    const size_t bytes = (crlf.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::copy_n(crlf.c_str(), crlf.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
        GlobalUnlock(memory);
        // Once SetClipboardData succeeds the system owns the memory; it is freed here only when
        // the call fails.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// True when the key was the view's own (scrolling, copying).
bool CTermView::OnKeyDown(WPARAM key) {
    const bool ctrl = Pressed(VK_CONTROL);
    const bool shift = Pressed(VK_SHIFT);
    // Ctrl+C copies only while something is selected. Without a selection it falls through, and
    // its character 0x03 reaches OnChar like any typed key.
    if ((ctrl && shift && key == 'C') || (ctrl && key == VK_INSERT) ||
        (ctrl && key == 'C' && m_hasSelection)) {
        CopySelection();
        // The C key still produces a WM_CHAR after this, which OnChar must drop. Ctrl+Insert
        // produces none, so setting the flag for it would eat the next typed character.
        m_swallowChar = key == 'C';
        return true;
    }
    if (!shift) {
        return false;
    }
    switch (key) {
    case VK_PRIOR:
        ScrollBy(-kRows);
        return true;
    case VK_NEXT:
        ScrollBy(kRows);
        return true;
    case VK_HOME:
        ScrollTo(m_model.OldestLine());
        return true;
    case VK_END:
        ScrollTo(m_model.ScreenTop());
        return true;
    default:
        return false;
    }
}

void CTermView::OnChar(wchar_t ch) {
    if (m_swallowChar) {
        m_swallowChar = false;
        return;
    }
    if (!m_keysOn || !m_onKeys) {
        return;
    }
    // Printable characters, CR, BS, Tab, Esc and Ctrl+letter bytes all come
    // as characters; the code page gives the STB's byte.
    const std::string bytes =
        ch < 0x80 ? std::string(1, static_cast<char>(ch)) : WideToCp1252(&ch, 1);
    // Typing brings a scrolled-back view to the live screen; with keys switched off the view stays
    // where it is.
    ScrollTo(m_model.ScreenTop());
    m_onKeys(bytes);
}

LRESULT CALLBACK CTermView::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* self = static_cast<CTermView*>(create->lpCreateParams);
        // Set here because Handle uses m_hwnd for messages that arrive before CreateWindowExA
        // returns. Messages before WM_NCCREATE find no object and get the default handling.
        self->m_hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CTermView*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return self != nullptr ? self->Handle(msg, wParam, lParam)
                           : DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CTermView::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased: Paint covers the whole client area itself, and erasing
        // first would flicker.
        return 1;
    case WM_VSCROLL:
        OnScrollBar(wParam);
        return 0;
    case WM_MOUSEWHEEL:
        // Turning the wheel away from the user gives a positive delta and scrolls back: 120
        // becomes -3 lines, 240 becomes -6.
        ScrollBy(-GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * kWheelLines);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        if (OnKeyDown(wParam)) {
            return 0;
        }
        break;
    case WM_KEYUP:
        // The frame shows the lock keys' state, which a key may have changed.
        SendMessageA(GetParent(m_hwnd), WM_KEYUP, wParam, lParam);
        return 0;
    case WM_CHAR:
        OnChar(static_cast<wchar_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(m_hwnd);
        // Capture keeps the mouse messages coming when the drag leaves the view, including the
        // button's release.
        SetCapture(m_hwnd);
        m_selecting = true;
        m_hasSelection = false;
        m_anchor = m_end = PosAt(lParam);
        InvalidateRect(m_hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (m_selecting) {
            m_end = PosAt(lParam);
            // A click without a move to another cell leaves nothing selected, and dragging back to
            // the anchor cell clears the selection again.
            m_hasSelection = !(m_end == m_anchor);
            InvalidateRect(m_hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_selecting) {
            m_selecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_DESTROY:
        // Cleared first, so that later model changes post no message on behalf of a destroyed
        // view.
        m_model.SetUpdateHandler({});
        if (m_font != nullptr) {
            DeleteObject(m_font);
            m_font = nullptr;
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(m_hwnd, msg, wParam, lParam);
}
