#include "PortList.h"

#include <windows.h>

// COM1 to COM256 as the system's device names know them; a port is not
// opened to be listed (opening one raises its DTR).
std::string DescribeSystemSerialPorts() {
    std::string out;
    char target[1024];
    for (unsigned n = 1; n <= 256; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) {
            out += name + "  " + target + "\n";
        }
    }
    if (out.empty()) {
        out = "no COM ports found\n";
    }
    return out;
}

std::string ComNamingHelp() {
    return "COMn is the Windows port \\\\.\\COMn; the settings directory is\n"
           "%APPDATA%\\dvkova. ";
}

std::string StopHelp() {
    return "Ctrl-C, Ctrl-Break or closing the console stop it in order.\n";
}
