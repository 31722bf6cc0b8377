// The protocol log and the serial-number ledger as the window asks for them:
// "Setting" > "Protocol Log..." and "Setting" > "Serial Ledger...". The line's
// records (model/LineRecords.h) decide, keep the ledger for later runs and
// open the report; here the dialogs ask and the message row says the answer.

#include <windows.h>

#include <commdlg.h>

#include <cctype>
#include <vector>

#include "MainWnd.h"
#include "WinText.h"
#include "winapp/ResourceIds.h"

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

struct LedgerDialogState {
    std::string location;
    std::string defaultPath;
};

INT_PTR CALLBACK LedgerProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<LedgerDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        state = reinterpret_cast<LedgerDialogState*>(lParam);
        const std::string note = "Ledger of serial numbers issued (a file, or "
                                 "postgresql://user@host/db; empty for this station's default, " +
                                 state->defaultPath + "):";
        SetDlgItemTextA(dialog, IDC_LEDGER_NOTE, note.c_str());
        SetDlgItemTextA(dialog, IDC_LEDGER, state->location.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && state != nullptr) {
            state->location = Trimmed(WindowTextOf(GetDlgItem(dialog, IDC_LEDGER)));
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// A save dialog that does not ask before "overwriting": lines are added to
// the file chosen, and nothing in it is lost.
void CMainWnd::OnSettingProtocolLog() {
    std::vector<char> path(CStbLink::kPathSize + 1, '\0');
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hwnd;
    ofn.lpstrFilter = "Protocol logs (*.log)\0*.log\0All files (*.*)\0*.*\0";
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(CStbLink::kPathSize);
    ofn.lpstrTitle = "Protocol Log";
    ofn.lpstrDefExt = "log";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (GetSaveFileNameA(&ofn)) {
        PostStatus(m_records.UseProtocolLog(path.data()).message);
    }
}

void CMainWnd::OnSettingSerialLedger() {
    LedgerDialogState state{m_link.Ledger(), CLineRecords::DefaultLedgerFile()};
    if (DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_LEDGER), m_hwnd, LedgerProc,
                        reinterpret_cast<LPARAM>(&state)) == IDOK) {
        PostStatus(m_records.UseLedger(state.location).message);
    }
}
