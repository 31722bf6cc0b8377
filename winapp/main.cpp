// DVKova for Windows: the window on one serial line.

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "MainWnd.h"

namespace {

constexpr const char* kUsage =
    "Usage: dvkova [--help | --version] [--status-file FILE]\n"
    "The window of DVKova, the service tool for digital TV set-top boxes on one\n"
    "serial line: a terminal for the box's console that serves its boot loader a\n"
    "loader image, hands out serial numbers from a list, or tells it to erase its\n"
    "key data. The port, its line settings and the mode are chosen in the window.\n"
    "\n"
    "Options:\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --status-file FILE   write the status rows to FILE after each change\n"
    "\n"
    "Files:\n"
    "  LCom.cfg       the line settings, in %APPDATA%\\dvkova\n"
    "  dvkovadbg.bin  every byte received, in the working directory\n"
    "  dvkova-report.csv  the boxes served, in the working directory\n"
    "                 (Documents\\DVKova when started in the program's folder,\n"
    "                 as from the Start menu)\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed\n"
    "  1  the window could not be created\n"
    "  2  bad arguments\n";

// A GUI program has no console of its own; --help and --version write to
// the one it was started from, if any.
void Say(const char* text, bool error) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    std::fputs(text, error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
}

// Per-monitor DPI awareness where the system offers it (the manifest asks
// for it too; this covers a manifest that is not read).
void BeDpiAware() {
    HMODULE user = GetModuleHandleA("user32.dll");
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    auto setContext = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) {
        SetProcessDPIAware();
    }
}

// Started from the Start menu, the working directory is the program's own
// folder, where a technician may not write: the capture file and the report
// then go to Documents\DVKova instead. Started anywhere else, they go to the
// working directory, as on Linux.
void LeaveProgramFolder() {
    char program[MAX_PATH] = {};
    char here[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || GetCurrentDirectoryA(MAX_PATH, here) == 0) {
        return;
    }
    std::string folder(program, length);
    const size_t slash = folder.find_last_of('\\');
    if (slash == std::string::npos) {
        return;
    }
    folder.resize(slash);
    if (lstrcmpiA(folder.c_str(), here) != 0) {
        return;
    }
    char documents[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK) {
        return;
    }
    const std::string place = std::string(documents) + "\\DVKova";
    CreateDirectoryA(place.c_str(), nullptr);
    SetCurrentDirectoryA(place.c_str());
}

} // namespace

int main(int argc, char* argv[]) {
    std::string statusFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Say(kUsage, false);
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            Say("dvkova " DVKOVA_VERSION "\n", false);
            return 0;
        }
        if (arg == "--status-file" && i + 1 < argc) {
            statusFile = argv[++i];
            continue;
        }
        Say(("dvkova: unknown argument '" + arg + "' (see dvkova --help)\n").c_str(), true);
        return 2;
    }
    BeDpiAware();
    LeaveProgramFolder();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!CMainWnd::Register(instance)) {
        return 1;
    }
    CMainWnd wnd(statusFile);
    if (!wnd.Create(SW_SHOWNORMAL)) {
        return 1;
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
