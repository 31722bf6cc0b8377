#include "WakeEvent.h"

#include <windows.h>

// Manual reset: the event stays set for every wait until Clear, like an
// eventfd that nobody has read.
CWakeEvent::CWakeEvent() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CWakeEvent::~CWakeEvent() {
    if (m_handle != nullptr) {
        CloseHandle(m_handle);
    }
}

bool CWakeEvent::Valid() const {
    return m_handle != nullptr;
}

void CWakeEvent::Signal() {
    if (m_handle != nullptr) {
        SetEvent(m_handle);
    }
}

void CWakeEvent::Clear() {
    if (m_handle != nullptr) {
        ResetEvent(m_handle);
    }
}

bool CWakeEvent::Wait(int timeoutMs) const {
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (m_handle == nullptr) {
        Sleep(timeout); // as poll on no descriptor: only the time passes
        return false;
    }
    return WaitForSingleObject(m_handle, timeout) == WAIT_OBJECT_0;
}
