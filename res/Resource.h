#pragma once
// Resource numbers and the texts of the program's string table. The window
// code refers to commands, controls and dialogs by these numbers (kept as
// QAction data and object names, so tests and tools can find them).

namespace res {

// Menu, accelerators and icon of the main frame; the three dialogs, each laid
// out in dialog units (DialogUnits.h) and found by this number as its name.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_COM_SETTINGS = 102;
inline constexpr int IDD_FILE_BAR = 130;

// Commands.
inline constexpr int ID_SETTING_ERASE_KEY = 140;
inline constexpr int ID_SETTING_COM_PORT = 32771;
inline constexpr int ID_SETTING_CONNECT = 32772;
inline constexpr int ID_SETTING_DOWNLOAD_SERIAL_NO = 32780;
inline constexpr int ID_SETTING_PROTOCOL_LOG = 32790;
inline constexpr int ID_SETTING_SEND_KEYS = 32791;
inline constexpr int ID_SETTING_SERIAL_LEDGER = 32792;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;

// Controls.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_OPEN_FILE = 1000;
inline constexpr int IDC_PATH = 1001;
inline constexpr int IDC_BAUD = 1002;
inline constexpr int IDC_PORT = 1003;
inline constexpr int IDC_DATA_BITS = 1004;
inline constexpr int IDC_PARITY = 1005;
inline constexpr int IDC_STOP_BITS = 1006;
inline constexpr int IDC_FLOW = 1007;

// The texts the window shows. The number after each is its string number in
// the window program's resources, kept only to trace a text back: a command's
// status-bar prompt has that command's number (32780 is "Download Serial
// No."), and the numbers from 57344 up are the toolkit's standard texts (the
// application name, the idle "Ready", the CAP/NUM/SCRL indicators). Nothing
// in the code looks a text up by number.
inline constexpr const char* kFrameTitle = "DVKova"; // 128, replaced at start
inline constexpr const char* kAppName = "DVKova";    // 57344
inline constexpr const char* kIdleMessage = "Ready"; // 57345
inline constexpr const char* kPromptDownloadSerialNo = "Download Serial No."; // 32780
inline constexpr const char* kPromptProtocolLog =
    "Write a decoded, timestamped line for each event on the line to a file"; // 32790
inline constexpr const char* kPromptSendKeys =
    "Send the keys typed in the terminal to the STB's console"; // 32791
inline constexpr const char* kPromptSerialLedger =
    "Name the ledger of serial numbers issued: a file, or a postgresql:// URI"; // 32792
inline constexpr const char* kPromptAbout =
    "Display program information, version number and copyright"; // 57664
inline constexpr const char* kPromptExit =
    "Quit DVKova: serving stops and the port is closed"; // 57665
inline constexpr const char* kIndicatorCaps = "CAP";     // 59137
inline constexpr const char* kIndicatorNum = "NUM";      // 59138
inline constexpr const char* kIndicatorScrl = "SCRL";    // 59139

// The title the application gives its frame.
inline constexpr const char* kMainTitle = "Dravin Kova";

} // namespace res
