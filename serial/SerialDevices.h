#pragma once
// The serial devices present, as a person picks one: the device tree's root
// is a parameter so that a test can hand in a tree of its own.

#include <string>
#include <vector>

struct SerialDevice {
    std::string path;             // "/dev/ttyUSB0"
    std::vector<std::string> ids; // its names in serial/by-id, sorted
};

// The devices under devRoot: those with a name in serial/by-id first (in the
// order of those names), then the ttyUSB*, ttyACM* and ttyS* that exist, each
// group in numeric order. A by-id link whose device is missing is left out.
std::vector<SerialDevice> ListSerialDevices(const std::string& devRoot);
