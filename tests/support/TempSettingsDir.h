#pragma once
// A settings directory of the test's own: XDG_CONFIG_HOME points at a
// temporary directory while the object lives, so the settings directory is
// <temp>/dvkova (made here); the old value comes back afterwards.
// XDG_DATA_HOME points there too, so a serial-number ledger nobody names is
// <temp>/dvkova/issued.ledger.

#include <cstdint>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

class TempSettingsDir {
public:
    TempSettingsDir();

    // <temp>/dvkova.
    const std::string& Path() const { return m_settings; }
    // <temp>, the value of XDG_CONFIG_HOME.
    const std::string& ConfigHome() const { return m_temp.Path(); }

    // Makes <settings>/<name> a symbolic link to target ("com1" -> a device).
    void Link(const std::string& name, const std::string& target) const;
    // LCom.cfg from six indices in file order, and its bytes (empty when missing).
    void WriteComSettings(const std::vector<int32_t>& fileOrder) const;
    Bytes ReadComSettings() const;

private:
    TempDir m_temp;
    ScopedEnv m_env;
    ScopedEnv m_dataEnv;
    std::string m_settings;
};
