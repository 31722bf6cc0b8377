/*
 * Turns device-arrival broadcasts into a signal on m_arrived. The constructor starts Run on a
 * thread and blocks on a promise until Run has tried to create and register its window. Run then
 * pumps messages, and ArrivalProc signals the event whose address the window carries in its user
 * data. The destructor posts kStop to end that loop and joins the thread before the event is
 * destroyed.
 */
#include "DeviceArrivalsWin32.h"

#include <windows.h>

#include <dbt.h>

namespace {

// GUID_DEVINTERFACE_COMPORT, spelled out so that no GUID library is needed.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr wchar_t kClassName[] = L"DvkovaDeviceArrivals";
// Posted by the destructor: the thread's loop ends.
constexpr UINT kStop = WM_APP + 1;

LRESULT CALLBACK ArrivalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* arrived = reinterpret_cast<CWakeEvent*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE) {
        // The user data is null until Run stores the event, and creating the window already sends
        // messages here.
        if (wParam == DBT_DEVICEARRIVAL && arrived != nullptr) {
            arrived->Signal();
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterArrivalClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ArrivalProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // A second watch in the same program finds the class there already.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

CDeviceArrivals::CDeviceArrivals() {
    std::promise<void*> window;
    std::future<void*> made = window.get_future();
    m_thread = std::thread(&CDeviceArrivals::Run, this, &window);
    m_window = made.get();
}

CDeviceArrivals::~CDeviceArrivals() {
    if (m_window != nullptr) {
        PostMessageW(static_cast<HWND>(m_window), kStop, 0, 0);
    }
    m_thread.join();
}

// The window belongs to this thread: its messages come only here.
void CDeviceArrivals::Run(std::promise<void*>* made) {
    HWND window = nullptr;
    if (RegisterArrivalClass()) {
        window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    HDEVNOTIFY notify = nullptr;
    if (window != nullptr) {
        // Stored before registering, so that the first arrival already finds its event.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_arrived));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kComPortInterface;
        notify = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    // A null window is handed over too; otherwise the constructor would wait forever in get().
    made->set_value(window);
    if (window == nullptr) {
        return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kStop) {
        DispatchMessageW(&message);
    }
    if (notify != nullptr) {
        UnregisterDeviceNotification(notify);
    }
    // Windows lets only the thread that created a window destroy it, so this cannot move to the
    // destructor.
    DestroyWindow(window);
}
