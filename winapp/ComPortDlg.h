#pragma once
// "Settings for COM" from its dialog template: the port (a list of the COM
// ports present, from the registry's SERIALCOMM list, with an edit to type
// any name: "COM7" or a device path), speed, data bits, parity, stop bits and
// flow control. OK writes the settings file (LCom.cfg, 24 bytes); a port
// other than COM1 and COM2, which the file cannot hold, is used until the
// program ends. Cancel and Esc change nothing.

#include <windows.h>

#include <string>
#include <vector>

#include "settings/SettingCfg.h"

struct ComPortChoice {
    CSettingCfg cfg;
    // The device the port opens instead of the file's COM1 or COM2 ("\\.\COM7",
    // or a path as typed); empty: the file's port.
    std::string device;
    bool saved = false; // the settings file was written
};

// The COM names in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in numeric order.
std::vector<std::string> ListComPorts();

// What a typed port name means: the row of the file's port table it is
// (0 COM1, 1 COM2; -1 none), and the device to open otherwise. Empty text
// is no choice (index -1, no device).
struct TypedPort {
    int index = -1;
    std::string device;
};
TypedPort ParseTypedPort(const std::string& text);

// Runs the dialog; true on OK with the choice filled in. current: the port
// shown at first (the name in use).
bool RunComPortDialog(HWND owner, const std::string& current, ComPortChoice& choice);
