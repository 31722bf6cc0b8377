/*
 * Shows four stacked status bars and redraws the image and boot rows no more often than m_boot
 * allows. A change in m_boot posts a message to the notify window, which calls TakeRepaintRequest;
 * m_boot then either lets the rows be drawn now or names a wait, and a timer brings the change
 * back through OnTimer. Create must run first, as the other calls send messages to the bars it
 * makes.
 */
#include "StatusRows.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Res.h"

void CStatusRows::Create(HWND parent, int firstId, HWND notify, UINT progressMessage) {
    m_notify = notify;
    m_progressMessage = progressMessage;
    for (int i = 0; i < kRowCount; ++i) {
        // Placed by Layout, not by the bar itself: four bars stack.
        const DWORD style = WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE |
                            CCS_NODIVIDER | (i == kMessage ? SBARS_SIZEGRIP : 0);
        m_rows[i] = CreateWindowExA(0, STATUSCLASSNAMEA, "", style, 0, 0, 10, 10, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstId + i)),
                                    GetModuleHandleA(nullptr), nullptr);
    }
    SetRow(kImage, CBootRows::kNoStbYet);
    SetRow(kMessage, res::kIdleMessage);
    // Posted, not drawn here, because the engine reports on the worker thread: the worker does not
    // wait and the bars are touched on the window's thread.
    m_boot.SetRepaintHandler([this] { PostMessageA(m_notify, m_progressMessage, 0, 0); });
}

int CStatusRows::Height() const {
    // A status bar's own height follows its font: text height and a margin.
    HDC dc = GetDC(m_rows[0]);
    // A fresh DC does not carry the bar's font, so it is selected before measuring and put back
    // before the DC is released.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(m_rows[0], WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_rows[0], dc);
    // With a text height of 16 each row is 24 and the total 96; Layout divides by kRowCount to get
    // the 24 back.
    return kRowCount * (metrics.tmHeight + 8);
}

void CStatusRows::Layout(int y, int width) {
    const int rowHeight = Height() / kRowCount;
    for (int i = 0; i < kRowCount; ++i) {
        MoveWindow(m_rows[i], 0, y + i * rowHeight, width, rowHeight, TRUE);
    }
    // The message row: the message, then the three lock indicators.
    const int indicator = rowHeight * 2;
    // Right edges of the parts. For width 800 and row height 24 they are 632, 680 and 728; -1 runs
    // the last part to the border, with one row height extra for the size grip. The floor of 0
    // keeps a narrow window from producing negative edges.
    const int ends[4] = {std::max(0, width - 3 * indicator - rowHeight),
                         std::max(0, width - 2 * indicator - rowHeight),
                         std::max(0, width - indicator - rowHeight), -1};
    SendMessageA(m_rows[kMessage], SB_SETPARTS, 4, reinterpret_cast<LPARAM>(ends));
    UpdateIndicators();
}

void CStatusRows::SetRow(int row, const std::string& text) {
    // Unchanged text is not sent again, which spares the bar a redraw. Only part 0 is written, so
    // the message row's indicators stay.
    if (RowText(row) != text) {
        SendMessageA(m_rows[row], SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

std::string CStatusRows::RowText(int row) const {
    const auto length = LOWORD(SendMessageA(m_rows[row], SB_GETTEXTLENGTHA, 0, 0));
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(m_rows[row], SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer.data()));
    return buffer.data();
}

void CStatusRows::UpdateIndicators() {
    const struct {
        int key;
        const char* text;
    } locks[] = {{VK_CAPITAL, res::kIndicatorCaps},
                 {VK_NUMLOCK, res::kIndicatorNum},
                 {VK_SCROLL, res::kIndicatorScrl}};
    for (int i = 0; i < 3; ++i) {
        // The low bit is the lock's toggle state; the high bit would only say that the key is held
        // down.
        const bool on = (GetKeyState(locks[i].key) & 1) != 0;
        SendMessageA(m_rows[kMessage], SB_SETTEXTA, static_cast<WPARAM>(i + 1),
                     reinterpret_cast<LPARAM>(on ? locks[i].text : ""));
    }
}

void CStatusRows::SetSerialRow(const std::string& text) {
    if (m_boot.SetSerialRow(text)) {
        Repaint();
    }
}

void CStatusRows::TakeRepaintRequest() {
    TakeRepaint(false);
}

void CStatusRows::OnTimer() {
    // A window timer repeats until it is killed, and this one is wanted once per held-back change.
    KillTimer(m_notify, kTimerId);
    m_timerOn = false;
    TakeRepaint(true);
}

void CStatusRows::TakeRepaint(bool heldBackEnded) {
    CBootRows::Clock::duration wait{};
    if (m_boot.TakeRepaint(CBootRows::Clock::now(), &wait, heldBackEnded)) {
        if (m_timerOn) {
            KillTimer(m_notify, kTimerId);
            m_timerOn = false;
        }
        Repaint();
    } else if (!m_timerOn) {
        // Rounded up so the timer does not fire before the wait is over: 12.3 ms becomes 13. A
        // timer already running is left alone, so steady changes cannot keep pushing the repaint
        // back.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
        // The timer's message goes to the main window, which hands it back here.
        SetTimer(m_notify, kTimerId, static_cast<UINT>(std::max<long long>(1, ms.count())),
                 nullptr);
        m_timerOn = true;
    }
}

void CStatusRows::Repaint() {
    const CBootRows::Texts rows = m_boot.Rows();
    SetRow(kImage, rows.image);
    SetRow(kBoot, rows.boot);
}
