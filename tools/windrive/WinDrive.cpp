// dvkova-windrive: works dvkova.exe from outside, as a technician would with
// the mouse and keyboard, for the tests under Wine. Each step waits (within
// its time limit) for what it needs and exits 1 with a line on standard error
// when it does not come.
//
//   dvkova-windrive window SECONDS          the main window is there
//   dvkova-windrive command NAME            a menu command: comport, exit
//   dvkova-windrive keys-connect SECONDS    Setting's "Connect"/"Disconnect"
//                                           item chosen by keyboard: the window
//                                           comes to the foreground, Alt+S
//                                           opens Setting, Up reaches its last
//                                           item, Enter chooses it
//   dvkova-windrive answer-open PATH SECONDS  the file dialog opens: PATH is
//                                           typed into its name field and OK pressed
//   dvkova-windrive answer-comport NAME SECONDS  the Com Port dialog opens:
//                                           NAME is typed as the port, OK pressed
//   dvkova-windrive shot FILE.bmp           the window as shown, to a BMP file
//   dvkova-windrive close                   asks the window to close

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "winapp/Res.h"
#include "winapp/WinIds.h"

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const std::string& why) {
    std::fprintf(stderr, "dvkova-windrive: %s\n", why.c_str());
    return 1;
}

// Polls for what the window does on its own: the driver has no event from
// another process to wait on.
template <typename Found> bool WaitFor(double seconds, Found found) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!found()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

HWND Frame() {
    return FindWindowA(win::kFrameClass, nullptr);
}

struct DialogSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) == "#32770" && GetWindow(hwnd, GW_OWNER) == search->owner &&
        IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND OpenDialog(HWND frame) {
    DialogSearch search{frame, nullptr};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The common dialog's file name field: the combo box cmb13 (1148) of the
// Explorer-style dialog, or the edit edt1 (1152) of the older one.
bool TypeFileName(HWND dialog, const std::string& path) {
    for (int id : {1148, 1152}) {
        if (HWND field = GetDlgItem(dialog, id); field != nullptr) {
            SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
            return true;
        }
    }
    return false;
}

bool WriteBmp(const std::string& file, HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == 0) {
        return false;
    }
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = static_cast<DWORD>(header.bfOffBits + pixels.size());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

// The window with its frame, as the screen shows it.
int Shot(HWND frame, const std::string& file) {
    RECT rect{};
    GetWindowRect(frame, &rect);
    const int width = static_cast<int>(rect.right - rect.left);
    const int height = static_cast<int>(rect.bottom - rect.top);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    const bool ok = WriteBmp(file, memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok ? 0 : Fail("cannot write " + file);
}

int Command(HWND frame, const std::string& name) {
    int id = 0;
    if (name == "comport") {
        id = res::ID_SETTING_COM_PORT;
    } else if (name == "exit") {
        id = res::ID_APP_EXIT;
    } else {
        return Fail("unknown command " + name);
    }
    PostMessageA(frame, WM_COMMAND, static_cast<WPARAM>(id), 0);
    return 0;
}

// Keys typed go to the foreground window's thread. Wine makes a window it
// shows the foreground one even with no window manager (Xvfb), but a dialog
// or another program may have taken it since: the driver then asks for it
// with SetForegroundWindow, which Wine does not restrict to the process that
// owns the foreground (Windows may refuse, and the step fails with its line).
bool BringToFront(HWND frame, double seconds) {
    return WaitFor(seconds, [frame] {
        if (GetForegroundWindow() == frame) {
            return true;
        }
        SetForegroundWindow(frame);
        return false;
    });
}

bool Tap(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (const WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    // Released in the reverse order: Alt+S is Alt down, S down, S up, Alt up.
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--it;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    const UINT count = static_cast<UINT>(inputs.size());
    return SendInput(count, inputs.data(), sizeof(INPUT)) == count;
}

bool MenuOpen() {
    HWND popup = FindWindowA("#32768", nullptr); // the class of a menu shown
    return popup != nullptr && IsWindowVisible(popup);
}

// As the hands do it: Alt+S opens the Setting menu (its mnemonic); the connect
// item has none, as on Linux, but it is the menu's last, and Up from the first
// item wraps round to it; Enter chooses it. Up and Enter wait until a menu is
// shown: should Alt+S not open it, they would reach the terminal view and go
// to the STB, and the step fails here with its own line instead.
int KeysConnect(HWND frame, double seconds) {
    if (!BringToFront(frame, seconds)) {
        return Fail("the window did not come to the foreground");
    }
    if (!Tap({VK_MENU, 'S'})) {
        return Fail("Alt+S was not sent");
    }
    if (!WaitFor(seconds, MenuOpen)) {
        return Fail("Alt+S did not open the Setting menu");
    }
    if (!Tap({VK_UP}) || !Tap({VK_RETURN})) {
        return Fail("Up and Enter were not sent");
    }
    return WaitFor(seconds, [] { return !MenuOpen(); }) ? 0 : Fail("Enter did not close the menu");
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Fail("no step named (see the head of WinDrive.cpp)");
    }
    const std::string& step = args[0];
    if (step == "window") {
        const double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 30;
        return WaitFor(seconds, [] { return Frame() != nullptr && IsWindowVisible(Frame()); })
                   ? 0
                   : Fail("the window did not appear");
    }
    HWND frame = Frame();
    if (frame == nullptr) {
        return Fail("no DVKova window");
    }
    if (step == "command" && args.size() == 2) {
        return Command(frame, args[1]);
    }
    if (step == "keys-connect" && args.size() == 2) {
        return KeysConnect(frame, std::atof(args[1].c_str()));
    }
    if (step == "answer-open" && args.size() == 3) {
        HWND dialog = nullptr;
        if (!WaitFor(std::atof(args[2].c_str()), [&] { return (dialog = OpenDialog(frame)); })) {
            return Fail("no file dialog opened");
        }
        if (!TypeFileName(dialog, args[1])) {
            return Fail("the file dialog has no name field");
        }
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (step == "answer-comport" && args.size() == 3) {
        HWND dialog = nullptr;
        if (!WaitFor(std::atof(args[2].c_str()), [&] { return (dialog = OpenDialog(frame)); })) {
            return Fail("no Com Port dialog opened");
        }
        HWND port = GetDlgItem(dialog, res::IDC_PORT);
        if (port == nullptr) {
            return Fail("the dialog has no port field");
        }
        SendMessageA(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[1].c_str()));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (step == "shot" && args.size() == 2) {
        return Shot(frame, args[1]);
    }
    if (step == "close") {
        PostMessageA(frame, WM_CLOSE, 0, 0);
        return 0;
    }
    return Fail("unknown step " + step);
}
