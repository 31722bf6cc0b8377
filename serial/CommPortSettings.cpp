// CCommPort: what every platform's port shares: the stored line fields, the
// names it shows and why it is not open. Opening and the device operations
// are each platform's own (CommPort.cpp and CommPortIo.cpp on Linux,
// CommPortWin32.cpp and CommPortWin32Io.cpp on Windows).

#include "CommPort.h"

#include "ComName.h"

namespace {

// The write time-out per byte, in ms, is this over the speed (12 ms at 115200 bit/s).
constexpr uint32_t kWriteTimeoutNumerator = 1382400;

} // namespace

void CCommPort::SetLineSettings(int port, int speed, int dataBits, int parity, int stopBits,
                                int flow) {
    std::lock_guard lock(m_mutex); // an Open on another thread reads them
    m_portNumber = static_cast<uint8_t>(port & 0xFF);
    m_baudRate = static_cast<uint32_t>(speed);
    m_dataBits = static_cast<uint8_t>(dataBits & 0xFF);
    if (parity >= 0 && parity <= 2) {
        m_parity = static_cast<uint8_t>(parity);
    }
    if (stopBits >= 0 && stopBits <= 2) {
        m_stopBits = static_cast<uint8_t>(stopBits);
    }
    static const uint8_t kFlowCode[] = {0, 4, 1}; // None, XOn/XOff, Hardware
    if (flow >= 0 && flow <= 2) {
        m_flowControl = kFlowCode[flow];
    }
}

void CCommPort::SetDevicePath(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_devicePath = path;
}

void CCommPort::SetComLinkDirectory(const std::string& dir) {
    std::lock_guard lock(m_mutex);
    m_comLinkDir = dir;
}

std::string CCommPort::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return DevicePathLocked();
}

std::string CCommPort::DisplayName() const {
    std::lock_guard lock(m_mutex);
    return DisplayNameLocked();
}

std::string CCommPort::DevicePathLocked() const {
    return m_devicePath.empty() ? ResolveComName(m_portNumber, m_comLinkDir) : m_devicePath;
}

std::string CCommPort::DisplayNameLocked() const {
    return m_devicePath.empty() ? "COM" + std::to_string(m_portNumber) : m_devicePath;
}

uint32_t CCommPort::WriteTimeoutMultiplier() const {
    return m_baudRate == 0 ? 0 : kWriteTimeoutNumerator / m_baudRate;
}

CCommPort::Error CCommPort::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string CCommPort::ErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_errorDetail;
}
