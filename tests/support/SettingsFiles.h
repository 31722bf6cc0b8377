#pragma once
// The files of a settings directory as the tests lay them out: LCom.cfg and
// the comN links that name a port's device.

#include <cstdint>
#include <string>
#include <vector>

#include "support/Bytes.h"

// Writes <settingsDir>/LCom.cfg from indices in file order (port, baud, data
// bits, flow, parity, stop bits), each 32 bits little-endian; throws
// std::runtime_error when it cannot be written.
void WriteComSettings(const std::string& settingsDir, const std::vector<int32_t>& fileOrder);
// The bytes of <settingsDir>/LCom.cfg; empty when it does not exist.
Bytes ReadComSettings(const std::string& settingsDir);
// Makes <settingsDir>/<name> a symbolic link to target, replacing an old link;
// throws std::filesystem::filesystem_error when it cannot.
void LinkDevice(const std::string& settingsDir, const std::string& name, const std::string& target);
