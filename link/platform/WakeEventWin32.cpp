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

bool CWakeEvent::WaitMicros(long long timeoutUs) const {
    if (timeoutUs < 0) {
        return Wait(-1);
    }
    const long long ms = (timeoutUs + 999) / 1000;
    return Wait(static_cast<int>(ms < 0x7FFFFFFF ? ms : 0x7FFFFFFF));
}

int WaitForAnyWake(const WakeHandle* handles, int count, int timeoutMs) {
    // WaitForMultipleObjects refuses a null handle: wait on the real ones and
    // map back to the caller's index.
    HANDLE real[MAXIMUM_WAIT_OBJECTS];
    int index[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    for (int i = 0; i < count && n < MAXIMUM_WAIT_OBJECTS; ++i) {
        if (handles[i] != nullptr) {
            real[n] = handles[i];
            index[n++] = i;
        }
    }
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (n == 0) {
        Sleep(timeout);
        return -1;
    }
    const DWORD waited = WaitForMultipleObjects(n, real, FALSE, timeout);
    return waited < WAIT_OBJECT_0 + n ? index[waited - WAIT_OBJECT_0] : -1;
}
