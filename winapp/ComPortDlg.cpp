/*
 * Runs the modal settings dialog: its lists are filled from the saved settings and the registry's
 * port names, and OK turns the selections back into settings and saves them. RunComPortDialog
 * passes the address of its local DialogState as the creation parameter; DialogProc keeps it in
 * DWLP_USER and hands it to InitDialog at the start and to TakeChoice on OK. The caller's
 * ComPortChoice is written by TakeChoice alone, after the typed port has been accepted, so Cancel
 * leaves it as it was.
 */
#include "ComPortDlg.h"

#include <algorithm>
#include <cctype>

#include "Res.h"
#include "WinText.h"

namespace {

constexpr int IDC_FLOW_NOTE = 1008;

struct DialogState {
    std::string current;
    ComPortChoice* choice = nullptr;
};

// Trailing digits as a number; 0 when there are none.
unsigned Number(const std::string& name) {
    // Steps back from the end to the first of the trailing digits: for "COM12" it stops at 3, and
    // "12" becomes 12. The cast is needed because isdigit is undefined for negative char values.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
        --digits;
    }
    return digits == name.size() ? 0u : static_cast<unsigned>(std::stoul(name.substr(digits)));
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // A last non-blank must exist here, since a first one was found: " COM7 " gives positions 1
    // and 4, so four characters are taken.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void FillList(HWND dialog, int id, const OptionRow* rows, uint16_t count, uint16_t index) {
    HWND list = GetDlgItem(dialog, id);
    for (uint16_t i = 0; i < count; ++i) {
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rows[i].label));
    }
    // An index beyond the table falls back to the first row.
    SendMessageA(list, CB_SETCURSEL, index < count ? index : 0, 0);
}

int Selection(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

// The STB's binary frames carry 0x11 and 0x13: XOn/XOff is never applied.
void ShowFlowNote(HWND dialog) {
    // Row 1 of the flow list is taken as XOn/XOff; for another row the empty text removes an
    // earlier note.
    const bool xonXoff = Selection(dialog, res::IDC_FLOW) == 1;
    SetDlgItemTextA(dialog, IDC_FLOW_NOTE,
                    xonXoff ? "Not applied: STB frames carry 0x11 and 0x13" : "");
}

void InitDialog(HWND dialog, const DialogState& state) {
    CSettingCfg cfg;
    cfg.Load();
    const struct {
        int id;
        uint16_t kind;
    } lists[] = {{res::IDC_BAUD, kOptionBaud},
                 {res::IDC_DATA_BITS, kOptionDataBits},
                 {res::IDC_PARITY, kOptionParity},
                 {res::IDC_STOP_BITS, kOptionStopBits},
                 {res::IDC_FLOW, kOptionFlow}};
    for (const auto& list : lists) {
        const OptionRow* rows = nullptr;
        uint16_t count = 0;
        uint16_t index = 0;
        cfg.GetOptionTable(list.kind, &rows, &count, &index);
        FillList(dialog, list.id, rows, count, index);
    }
    HWND port = GetDlgItem(dialog, res::IDC_PORT);
    std::vector<std::string> names = ListComPorts();
    // The port table's names are offered even when the registry does not list them; the search
    // keeps a name found in both from appearing twice. The merged list then needs sorting again.
    for (const OptionRow& row : PortOptions) {
        if (std::find(names.begin(), names.end(), row.label) == names.end()) {
            names.emplace_back(row.label);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Number(a) < Number(b); });
    for (const std::string& name : names) {
        SendMessageA(port, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SetWindowTextA(port, state.current.c_str());
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the note for the loaded setting has to be shown from
    // here.
    ShowFlowNote(dialog);
}

bool TakeChoice(HWND dialog, const DialogState& state) {
    const TypedPort typed = ParseTypedPort(WindowTextOf(GetDlgItem(dialog, res::IDC_PORT)));
    if (typed.index < 0 && typed.device.empty()) {
        MessageBoxA(dialog, "Type a port name (COM1) or choose one from the list.",
                    "Settings for COM", MB_OK | MB_ICONWARNING);
        return false;
    }
    ComPortChoice& choice = *state.choice;
    // The file is read again for its port row, which stays when a device was typed: "COM7" gives
    // index -1, so the old row is saved and COM7 travels in choice.device.
    CSettingCfg old;
    old.Load();
    choice.cfg.SetIndices(typed.index >= 0 ? typed.index : old.m_portIndex,
                          Selection(dialog, res::IDC_BAUD), Selection(dialog, res::IDC_DATA_BITS),
                          Selection(dialog, res::IDC_PARITY), Selection(dialog, res::IDC_STOP_BITS),
                          Selection(dialog, res::IDC_FLOW));
    choice.device = typed.device;
    // A failed save does not keep the dialog open: the choice still counts, and saved tells the
    // caller that the file was not written.
    choice.saved = choice.cfg.Save() != 0;
    return true;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that come before WM_INITDIALOG, such as WM_SETFONT; WM_INITDIALOG itself
    // therefore takes the pointer from lParam.
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        InitDialog(dialog, *reinterpret_cast<DialogState*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && state != nullptr && TakeChoice(dialog, *state)) {
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        } else if (LOWORD(wParam) == res::IDC_FLOW && HIWORD(wParam) == CBN_SELCHANGE) {
            ShowFlowNote(dialog);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

std::vector<std::string> ListComPorts() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        char value[256];
        // Both sizes go in as capacities and come back as lengths, so they are set anew for each
        // entry.
        DWORD valueSize = sizeof value;
        char data[64];
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, i, value, &valueSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ) {
            // Registry strings need not be stored with their final zero; the byte held back from
            // dataSize leaves room to add it.
            data[std::min<DWORD>(dataSize, sizeof data - 1)] = '\0';
            names.emplace_back(data);
        }
    }
    RegCloseKey(key);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Number(a) < Number(b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TypedPort ParseTypedPort(const std::string& text) {
    const std::string name = Trimmed(text);
    TypedPort typed;
    if (name.empty()) {
        return typed;
    }
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const unsigned number = Number(upper);
    // The length test demands that nothing but the number follows "COM", without leading zeros:
    // "COM07" has 5 characters where 3 + 1 are expected, so it is passed on as typed.
    const bool comName = upper.rfind("COM", 0) == 0 && number > 0 &&
                         upper.size() == 3 + std::to_string(number).size();
    if (comName && number <= 2) {
        typed.index = static_cast<int>(number) - 1;
    } else if (comName) {
        typed.device = "\\\\.\\" + upper;
    } else {
        typed.device = name;
    }
    return typed;
}

bool RunComPortDialog(HWND owner, const std::string& current, ComPortChoice& choice) {
    // A local is enough, as DialogBoxParamA returns only after the dialog has ended. Its failure
    // value is not IDOK either, so it reads as Cancel.
    DialogState state{current, &choice};
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(res::IDD_COM_SETTINGS),
                           owner, DialogProc, reinterpret_cast<LPARAM>(&state)) == IDOK;
}
