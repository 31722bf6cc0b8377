#pragma once
// How a port is named in messages.

#include <string>

// "COM1 (/dev/ttyUSB0)": the port's name, and the device its path leads to
// when that tells more (a link in the settings directory). The name alone
// when the path is empty or is the name, and on Windows, where the port's
// own name says it all.
std::string DescribePortDevice(const std::string& name, const std::string& path);
