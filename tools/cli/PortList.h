#pragma once
// What --list-ports prints: the serial devices present and where COM1 and
// COM2 lead. The device tree's root and the settings directory are
// parameters so that a test can hand in a tree of its own.

#include <string>

#include "serial/SerialDevices.h"

// The listing, one line per device ("/dev/ttyUSB0  usb-FTDI_FT232R-if00-port0"),
// then "COM1 = ..." and "COM2 = ..." as resolved against settingsDir.
std::string DescribeSerialPorts(const std::string& devRoot, const std::string& settingsDir);

// What --list-ports prints on this system: on Linux DescribeSerialPorts of
// /dev and the user's settings directory (PortList.cpp); on Windows the
// COM ports the system knows, with the device each names (PortListWin32.cpp).
std::string DescribeSystemSerialPorts();

// The help's words on what COMn names here, ending in a space or a line end.
std::string ComNamingHelp();
// The help's line on what stops the program in order.
std::string StopHelp();
