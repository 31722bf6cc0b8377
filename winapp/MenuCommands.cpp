// The menu's commands and the file bar's button, forwarded to the line's
// model: what each one does is the model's to decide; the window then draws
// the model again.

#include "AboutDlg.h"
#include "ComPortDlg.h"
#include "MainWnd.h"
#include "Res.h"

void CMainWnd::OnCommand(int id) {
    switch (id) {
    case res::ID_APP_EXIT:
        PostMessageA(m_hwnd, WM_CLOSE, 0, 0);
        return;
    case res::ID_APP_ABOUT:
        RunAboutDialog(m_hwnd);
        return;
    case res::ID_SETTING_CONNECT:
        m_line.ToggleConnect();
        break;
    case res::ID_SETTING_DOWNLOAD_SERIAL_NO:
        m_line.ChooseMode(ModeItem::DownloadSerialNo);
        break;
    case res::ID_SETTING_ERASE_KEY:
        m_line.ChooseMode(ModeItem::EraseKey);
        break;
    case res::ID_SETTING_COM_PORT:
        OnSettingComPort();
        break;
    case res::ID_SETTING_PROTOCOL_LOG:
        OnSettingProtocolLog();
        break;
    case res::ID_SETTING_SEND_KEYS:
        OnSendKeys();
        break;
    case res::ID_SETTING_SERIAL_LEDGER:
        OnSettingSerialLedger();
        break;
    case res::IDC_OPEN_FILE:
        m_fileBar.OnOpenFile();
        DestroyIfClosing();
        if (m_closing) {
            return;
        }
        SetFocus(m_view.Hwnd());
        break;
    default:
        return;
    }
    RefreshState();
}

// The dialog writes the settings file; the choice is then applied from the
// dialog's record (the same values whether or not the file was written). A
// port the file cannot hold (beyond COM2, or a device path) is opened by name.
void CMainWnd::OnSettingComPort() {
    ComPortChoice choice;
    if (!RunComPortDialog(m_hwnd, m_port.DisplayName(), choice)) {
        return;
    }
    m_port.SetDevicePath(choice.device);
    m_line.ApplySettings(choice.cfg, choice.saved, {});
    if (!choice.device.empty() && m_port.IsOpen()) {
        PostStatus(choice.device + " is open; it is used until the program ends (the settings "
                                   "file names COM1 or COM2 only)");
    }
}

// Typed keys go to the STB unless the check item is cleared (a box on a bench
// where stray keys must not reach it).
void CMainWnd::OnSendKeys() {
    m_view.SetKeysEnabled(!m_view.KeysEnabled());
    CheckMenuItem(GetMenu(m_hwnd), res::ID_SETTING_SEND_KEYS,
                  MF_BYCOMMAND | (m_view.KeysEnabled() ? MF_CHECKED : MF_UNCHECKED));
}

void CMainWnd::OnKeysTyped(const std::string& bytes) {
    if (!m_link.SendKeys(bytes.data(), bytes.size())) {
        PostStatus("Keys not sent: the STB is not taking them as fast as they are typed");
    }
}
