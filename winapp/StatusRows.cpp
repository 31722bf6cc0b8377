#include "StatusRows.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Res.h"
#include "link/ImageStore.h"

namespace {

constexpr const char* kNoStbYet = "No STB served yet";

} // namespace

std::string DescribeImageRow(const ImageIdentity& image) {
    // The name without its folders, whichever separator the path used.
    const size_t folder = image.name.find_last_of("\\/");
    const std::string name =
        folder == std::string::npos ? image.name : image.name.substr(folder + 1);
    return name + ", " + std::to_string(image.size) + " bytes, " + std::to_string(image.segments) +
           " segments, sha256 " + image.sha256.substr(0, kShortShaDigits);
}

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
    SetRow(kImage, kNoStbYet);
    SetRow(kMessage, res::kIdleMessage);
    m_progress.SetChangeHandler([this](const BootProgressState& state) {
        const bool begunOrEnded = state.phase != BootProgressState::Phase::Running ||
                                  (state.segmentsAsked == 0 && state.bytesServed == 0);
        RequestRepaint(begunOrEnded);
    });
}

int CStatusRows::Height() const {
    // A status bar's own height follows its font: text height and a margin.
    HDC dc = GetDC(m_rows[0]);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(m_rows[0], WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_rows[0], dc);
    return kRowCount * (metrics.tmHeight + 8);
}

void CStatusRows::Layout(int y, int width) {
    const int rowHeight = Height() / kRowCount;
    for (int i = 0; i < kRowCount; ++i) {
        MoveWindow(m_rows[i], 0, y + i * rowHeight, width, rowHeight, TRUE);
    }
    // The message row: the message, then the three lock indicators.
    const int indicator = rowHeight * 2;
    const int ends[4] = {std::max(0, width - 3 * indicator - rowHeight),
                         std::max(0, width - 2 * indicator - rowHeight),
                         std::max(0, width - indicator - rowHeight), -1};
    SendMessageA(m_rows[kMessage], SB_SETPARTS, 4, reinterpret_cast<LPARAM>(ends));
    UpdateIndicators();
}

void CStatusRows::SetRow(int row, const std::string& text) {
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
        const bool on = (GetKeyState(locks[i].key) & 1) != 0;
        SendMessageA(m_rows[kMessage], SB_SETTEXTA, static_cast<WPARAM>(i + 1),
                     reinterpret_cast<LPARAM>(on ? locks[i].text : ""));
    }
}

void CStatusRows::SetSerialRow(const std::string& text) {
    if (m_serialRow != text) {
        m_serialRow = text;
        Repaint();
    }
}

void CStatusRows::OnImage(const ImageIdentity& image, bool changed) {
    m_progress.OnImage(image, changed); // counted before the repaint reads it
    {
        std::lock_guard lock(m_mutex);
        m_imageText = DescribeImageRow(image);
        m_imageChanged = changed;
    }
    RequestRepaint(true);
}

void CStatusRows::RequestRepaint(bool urgent) {
    if (urgent) {
        m_urgent.store(true);
    }
    if (!m_posted.exchange(true)) {
        PostMessageA(m_notify, m_progressMessage, 0, 0);
    }
}

void CStatusRows::TakeRepaintRequest() {
    m_posted.store(false);
    const auto now = CRepaintGate::Clock::now();
    if (m_gate.Allow(now, m_urgent.exchange(false))) {
        if (m_timerOn) {
            KillTimer(m_notify, kTimerId);
            m_timerOn = false;
        }
        Repaint();
    } else if (!m_timerOn) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_gate.Wait(now));
        // The timer's message goes to the main window, which hands it back here.
        SetTimer(m_notify, kTimerId, static_cast<UINT>(std::max<long long>(1, wait.count())),
                 nullptr);
        m_timerOn = true;
    }
}

void CStatusRows::OnTimer() {
    KillTimer(m_notify, kTimerId);
    m_timerOn = false;
    m_gate.Allow(CRepaintGate::Clock::now(), true);
    Repaint();
}

void CStatusRows::Repaint() {
    if (!m_serialRow.empty()) {
        SetRow(kImage, m_serialRow);
        SetRow(kBoot, ""); // a download's progress is not this mode's
        return;
    }
    std::string image;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        image = m_imageText;
        changed = m_imageChanged;
    }
    SetRow(kImage, image.empty() ? kNoStbYet : (changed ? "Image changed: " : "Image: ") + image);
    SetRow(kBoot, m_progress.Line());
}
