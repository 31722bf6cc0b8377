#include "WakeEvent.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

CWakeEvent::CWakeEvent() : m_handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent() {
    if (m_handle >= 0) {
        close(m_handle);
    }
}

bool CWakeEvent::Valid() const {
    return m_handle >= 0;
}

void CWakeEvent::Signal() {
    const uint64_t one = 1;
    if (m_handle >= 0) {
        (void)!write(m_handle, &one, sizeof one);
    }
}

void CWakeEvent::Clear() {
    // The counter is non-blocking: one read empties it, or finds it empty.
    uint64_t count = 0;
    if (m_handle >= 0) {
        (void)!read(m_handle, &count, sizeof count);
    }
}
