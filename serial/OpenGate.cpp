/*
 * Keeps opening, closing and use of one device apart with a few flags and a use count, all waited
 * on through one condition variable. An opening runs from BeginOpen to EndOpen, a closing through
 * BeginClose, WaitUnused and EndClose, and an operation from BeginUse to EndUse.
 */
#include "OpenGate.h"

COpenGate::Entry COpenGate::BeginOpen(Lock& lock, const std::atomic<bool>* wanted) {
    const uint64_t attemptsBefore = m_openAttempts;
    m_idle.wait(lock, [this] { return !m_closing && !m_opening; });
    if (m_haveDevice) {
        return Entry::IsOpen;
    }
    if (m_openAttempts != attemptsBefore && m_lastOpenFailed) {
        return Entry::OpenFailed;
    }
    if (wanted != nullptr && !wanted->load()) {
        return Entry::Unwanted;
    }
    m_opening = true;
    ++m_openAttempts;
    return Entry::Open;
}

void COpenGate::EndOpen(bool opened) {
    m_opening = false;
    m_lastOpenFailed = !opened;
    if (opened) {
        m_haveDevice = true;
        // The first success makes this 1, which leaves 0 free to mean "whichever opening is
        // current" in BeginClose.
        ++m_generation;
    }
    m_idle.notify_all();
}

bool COpenGate::BeginClose(Lock& lock, uint64_t generation) {
    m_idle.wait(lock, [this] { return !m_closing && !m_opening; });
    if (!m_haveDevice || (generation != 0 && generation != m_generation)) {
        return false;
    }
    m_closing = true;
    return true;
}

void COpenGate::WaitUnused(Lock& lock) {
    // After BeginClose, BeginUse refuses newcomers, so the count can only fall.
    m_idle.wait(lock, [this] { return m_busy == 0; });
}

void COpenGate::EndClose() {
    m_haveDevice = false;
    m_closing = false;
    m_idle.notify_all();
}

void COpenGate::WaitForOpening(Lock& lock) {
    m_idle.wait(lock, [this] { return !m_opening; });
}

bool COpenGate::BeginUse() {
    if (!m_haveDevice || m_closing) {
        return false;
    }
    ++m_busy;
    return true;
}

void COpenGate::EndUse() {
    if (--m_busy == 0) {
        // Waiters with different conditions share m_idle, so waking just one could pick the wrong
        // one.
        m_idle.notify_all();
    }
}
