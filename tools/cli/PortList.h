#pragma once
// What --list-ports prints: the serial devices present and where COM1 and
// COM2 lead. The device tree's root and the settings directory are
// parameters so that a test can hand in a tree of its own.

#include <string>

#include "serial/SerialDevices.h"

// The listing, one line per device ("/dev/ttyUSB0  usb-FTDI_FT232R-if00-port0"),
// then "COM1 = ..." and "COM2 = ..." as resolved against settingsDir.
std::string DescribeSerialPorts(const std::string& devRoot, const std::string& settingsDir);
