/*
 * Prepares a settings directory and passes its path to the free functions of SettingsFiles.
 */
#include "TempSettingsDir.h"

#include <filesystem>

#include "support/SettingsFiles.h"

// m_temp must stay the first member: the others read its path, and the variables are restored
// before it is removed.
TempSettingsDir::TempSettingsDir()
    : m_temp("dvkova-settings"), m_env("XDG_CONFIG_HOME", m_temp.Path()),
      m_dataEnv("XDG_DATA_HOME", m_temp.Path()),
      m_settings(m_temp.Path() + "/dvkova") {
    std::filesystem::create_directories(m_settings);
}

void TempSettingsDir::Link(const std::string& name, const std::string& target) const {
    LinkDevice(m_settings, name, target);
}

void TempSettingsDir::WriteComSettings(const std::vector<int32_t>& fileOrder) const {
    ::WriteComSettings(m_settings, fileOrder);
}

Bytes TempSettingsDir::ReadComSettings() const {
    return ::ReadComSettings(m_settings);
}
