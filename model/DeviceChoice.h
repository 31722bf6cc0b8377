#pragma once
// The device a COM name stands for, as the Com Port dialog offers it: one
// entry per device present, the COM names whose links lead to it said beside
// it, and the choice written back as the COM link (see serial/ComLink.h).
// The user may also type a path of their own (a pseudo-terminal, an unusual
// device). Plain C++: any front end fills its list from this.

#include <string>
#include <vector>

struct DeviceEntry {
    std::string device; // "/dev/ttyUSB0 (usb-FTDI-port0)"
    std::string label;  // the device and the COM names that lead to it: "... - COM2"
    std::string target; // what the link is made to lead to; empty: no link
};

struct DeviceChoices {
    std::vector<DeviceEntry> entries;
    int current = -1; // the entry the COM name stands for now
};

// The devices under devRoot for COM n, the settings directory holding the
// links. The first entry is the device the name stands for without a link
// (devRoot/ttyS<n-1>); a link that leads to no device listed gets an entry
// of its own, marked "(missing)" when nothing is there.
DeviceChoices ListDeviceChoices(unsigned n, const std::string& settingsDir,
                                const std::string& devRoot);

// Makes COM n stand for what the user picked or typed: an entry's label or
// device takes that entry's target, anything else is taken as a device path. Only a
// change touches the link. Empty when done, else why not (the link is then
// as it was): a path that is not absolute, or leads to nothing.
std::string ApplyDeviceChoice(unsigned n, const std::string& settingsDir,
                              const std::string& devRoot, const std::string& picked);
