// CCommPort: what every platform's port shares: the stored line fields, the
// names it shows and why it is not open. When it opens and closes is shared
// too (CommPortOpen.cpp); opening a device and the device operations are
// each platform's own (CommPort.cpp and CommPortIo.cpp on Linux,
// CommPortWin32.cpp and CommPortWin32Io.cpp on Windows).

#include "CommPort.h"

#include "ComName.h"

namespace {

// The write time-out per byte, in ms, is this over the speed (12 ms at 115200 bit/s).
constexpr uint32_t kWriteTimeoutNumerator = 1382400;

} // namespace

void CCommPort::SetLineSettings(const LineSettings& settings) {
    std::lock_guard lock(m_mutex); // an Open on another thread reads them
    const LineFields& in = settings.line;
    LineFields& line = m_settings.line;
    m_settings.portNumber = settings.portNumber;
    line.baudRate = in.baudRate;
    line.dataBits = in.dataBits;
    if (in.parity <= kParityEven) {
        line.parity = in.parity;
    }
    if (in.stopBits <= kStopBitsTwo) {
        line.stopBits = in.stopBits;
    }
    if (in.flowControl == kFlowNone || in.flowControl == kFlowHardware ||
        in.flowControl == kFlowXonXoff) {
        line.flowControl = in.flowControl;
    }
}

LineSettings CCommPort::GetLineSettings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

CCommPort::Handle CCommPort::DeviceHandle() const {
    std::lock_guard lock(m_mutex);
    return m_hComm;
}

void CCommPort::SetDevicePath(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_devicePath = path;
}

void CCommPort::SetComLinkDirectory(const std::string& dir) {
    std::lock_guard lock(m_mutex);
    m_comLinkDir = dir;
}

std::string CCommPort::ComLinkDirectory() const {
    std::lock_guard lock(m_mutex);
    return m_comLinkDir;
}

std::string CCommPort::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return DevicePathLocked();
}

std::string CCommPort::DisplayName() const {
    std::lock_guard lock(m_mutex);
    return DisplayNameLocked();
}

std::string CCommPort::OpenedPath() const {
    std::lock_guard lock(m_mutex);
    return m_openedPath;
}

std::string CCommPort::OpenedSubject() const {
    std::lock_guard lock(m_mutex);
    return m_openSubject;
}

std::string CCommPort::DevicePathLocked() const {
    return m_devicePath.empty() ? ResolveComName(m_settings.portNumber, m_comLinkDir)
                                : m_devicePath;
}

std::string CCommPort::DisplayNameLocked() const {
    return m_devicePath.empty() ? "COM" + std::to_string(m_settings.portNumber) : m_devicePath;
}

uint32_t CCommPort::WriteTimeoutMultiplier() const {
    std::lock_guard lock(m_mutex);
    return WriteTimeoutMultiplierLocked();
}

uint32_t CCommPort::WriteTimeoutMultiplierLocked() const {
    const uint32_t speed = m_settings.line.baudRate;
    return speed == 0 ? 0 : kWriteTimeoutNumerator / speed;
}

CCommPort::Error CCommPort::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string CCommPort::ErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_errorDetail;
}
