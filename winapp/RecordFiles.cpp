// The report of boxes served, the protocol log and the serial-number ledger,
// as the window keeps them: the report always, in the working directory
// beside the capture file; the log once the user names a file under
// "Setting" > "Protocol Log..."; the ledger named under "Setting" > "Serial
// Ledger...", kept for later runs in the settings directory's "serial-ledger".

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "MainWnd.h"
#include "WinText.h"
#include "link/LedgerStore.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"
#include "winapp/ResourceIds.h"

namespace {

constexpr const char* kReportName = "dvkova-report.csv";

std::string LedgerSettingPath() {
    return SettingsDirectory() + "\\serial-ledger";
}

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

void CMainWnd::StartRecords(const std::string& capturePath) {
    m_report.SetPortSource([this] { return m_line.ReportedPort(); });
    m_link.AddEventListener(&m_report);
    m_link.AddEventListener(&m_protocolLog);
    std::vector<NamedFile> others = WrittenFiles("the report");
    others.push_back({"the capture file", capturePath});
    // Said in the view by the report itself; the boxes are served all the same.
    if (const std::string why = m_report.Open(kReportName, others); !why.empty()) {
        PostStatus(std::string("The report ") + kReportName + " cannot be written (" + why +
                   "); boxes served are not recorded");
    }
}

std::vector<NamedFile> CMainWnd::WrittenFiles(const std::string& except) const {
    std::vector<NamedFile> files{{"the settings file", CSettingCfg::GetFilePath()},
                                 {"the port's device", m_port.DevicePath()},
                                 {"the loader image", m_link.ImagePath()},
                                 {"the serial-number list", m_link.ListPath()},
                                 {"the capture file", "dvkovadbg.bin"},
                                 {"the report", m_report.Path()},
                                 {"the protocol log", m_protocolLog.File()},
                                 {"the serial-number ledger", LedgerFile()}};
    std::erase_if(files, [&](const NamedFile& f) { return f.path.empty() || f.role == except; });
    return files;
}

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
        UseProtocolLog(path.data());
    }
}

bool CMainWnd::UseProtocolLog(const std::string& path) {
    const std::string why = m_protocolLog.SetFile(path, WrittenFiles("the protocol log"));
    if (!why.empty()) {
        const std::string now = m_protocolLog.File();
        PostStatus("The protocol log cannot be written to " + path + " (" + why + "); " +
                   (now.empty() ? "no log is written" : "it goes on in " + now));
        return false;
    }
    PostStatus("Protocol log: " + path);
    return true;
}

std::string CMainWnd::LedgerFile() const {
    const std::string location = m_link.Ledger();
    if (IsDatabaseLedger(location)) {
        return {};
    }
    return location.empty() ? DefaultLedgerPlace().path : location;
}

void CMainWnd::LoadLedgerSetting() {
    std::ifstream in(LedgerSettingPath());
    std::string line;
    if (in && std::getline(in, line)) {
        m_link.SetLedger(Trimmed(line));
    }
}

void CMainWnd::OnSettingSerialLedger() {
    LedgerDialogState state{m_link.Ledger(), DefaultLedgerPlace().path};
    if (DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_LEDGER), m_hwnd, LedgerProc,
                        reinterpret_cast<LPARAM>(&state)) == IDOK) {
        UseLedger(state.location);
    }
}

bool CMainWnd::UseLedger(const std::string& location) {
    const std::string file = location.empty() ? DefaultLedgerPlace().path : location;
    if (!IsDatabaseLedger(location)) {
        std::vector<NamedFile> ours = WrittenFiles("the serial-number ledger");
        ours.push_back({"the capture file", "dvkovadbg.bin"});
        if (const NamedFile* same = SameFileAs(file, ours); same != nullptr) {
            PostStatus("The serial-number ledger cannot be " + file + ": it is " + same->role +
                       "; it stays " + (LedgerFile().empty() ? m_link.Ledger() : LedgerFile()));
            return false;
        }
    }
    m_link.SetLedger(location);
    if (EnsureSettingsDirectory()) {
        std::ofstream(LedgerSettingPath(), std::ios::trunc) << location << '\n';
    }
    PostStatus("Serial-number ledger: " + MaskedUri(IsDatabaseLedger(location) ? location : file));
    return true;
}
