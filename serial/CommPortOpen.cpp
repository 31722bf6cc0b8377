// CCommPort: opening and closing, one at a time (see OpenGate.h), reading and
// writing while the device is in use, and giving up the writes, the same on
// every platform. What opening, closing and naming a device take is each
// platform's own (OpenDevice and ShutDevice in CommPort.cpp and
// CommPortWin32.cpp).

#include "CommPort.h"

#include <cerrno>

#include "PortDescription.h"

int CCommPort::Open() {
    return OpenWhile(nullptr);
}

int CCommPort::OpenWhile(const std::atomic<bool>* wanted) {
    std::unique_lock lock(m_mutex);
    switch (m_gate.BeginOpen(lock, wanted)) {
    case COpenGate::Entry::IsOpen:
        return 1;
    case COpenGate::Entry::OpenFailed:
    case COpenGate::Entry::Unwanted:
        return 0; // LastError says why, or nothing was to be opened
    case COpenGate::Entry::Open:
        break;
    }
    const std::string path = DevicePathLocked();
    const std::string name = DisplayNameLocked();
    const LineFields fields = m_settings.line;
    const uint32_t multiplier = WriteTimeoutMultiplierLocked();
    lock.unlock();

    const DeviceOpening line = OpenDevice(path, fields);
    const std::string subject = DescribePortDevice(name, path);

    lock.lock();
    const bool opened = line.handle != kNoHandle;
    m_gate.EndOpen(opened);
    m_hComm = line.handle;
    if (!opened) {
        m_error = line.error;
        m_errorDetail = subject + ": " + line.why;
        return 0;
    }
    m_writeMultiplier = multiplier;
    m_error = Error::None;
    m_errorDetail.clear();
    m_openSubject = subject;
    m_openedPath = path;
    m_abort.Clear(); // a new opening writes again
    m_connected.store(1);
    m_state.Signal();
    lock.unlock();
    if (m_onHolders) {
        // A warning only: the device is locked against those who ask.
        if (const std::string holders = OtherHolders(path); !holders.empty()) {
            m_onHolders(holders);
        }
    }
    return 1;
}

void CCommPort::WaitForOpening() {
    std::unique_lock lock(m_mutex);
    m_gate.WaitForOpening(lock);
}

int CCommPort::Close() {
    CloseDevice(0, Error::None, {});
    return 1;
}

// A read or write holds the device in use, so that a Close waits for it;
// what it does with the device is each platform's own (ReadInUse, WriteInUse).
uint32_t CCommPort::Read(void* buffer, uint32_t max) {
    if (buffer == nullptr || max == 0) {
        return 0;
    }
    const Use use = BeginUse();
    if (use.device == kNoHandle) {
        return 0;
    }
    const uint32_t count = ReadInUse(use, static_cast<uint8_t*>(buffer), max);
    EndUse();
    return count;
}

WriteResult CCommPort::Write(const void* buffer, uint32_t length) {
    if (length == 0) {
        return {};
    }
    if (buffer == nullptr) {
        return {0, WriteResult::Fault::Failed, EINVAL};
    }
    const Use use = BeginUse();
    if (use.device == kNoHandle) {
        return {0, WriteResult::Fault::Closed, 0};
    }
    const WriteResult result = WriteInUse(use, static_cast<const uint8_t*>(buffer), length);
    EndUse();
    return result;
}

// Unlike Close, the port stays open: only the writes give up, now and later.
void CCommPort::AbortWrites() {
    m_abort.Signal();
}

bool CCommPort::CloseDevice(uint64_t generation, Error why, const std::string& reason) {
    std::unique_lock lock(m_mutex);
    if (!m_gate.BeginClose(lock, generation)) {
        return false;
    }
    m_connected.store(0);
    m_cancel.Signal(); // a write or wait in progress returns now
    m_gate.WaitUnused(lock);
    m_cancel.Clear();
    ShutDevice();
    m_hComm = kNoHandle;
    m_gate.EndClose();
    if (why != Error::None) {
        m_error = why;
        m_errorDetail = m_openSubject + ": " + reason;
    }
    m_state.Signal();
    return true;
}

CCommPort::Use CCommPort::BeginUse() {
    std::lock_guard lock(m_mutex);
    if (!m_gate.BeginUse()) {
        return {};
    }
    return Use{m_hComm, m_writeMultiplier, m_gate.Generation()};
}

void CCommPort::EndUse() {
    std::lock_guard lock(m_mutex);
    m_gate.EndUse();
}
