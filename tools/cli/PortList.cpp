/*
 * Builds the port listing as text: first the devices found under a root, with their ids in an
 * aligned column, then what COM1 and COM2 resolve to and whether that exists. The help texts for
 * this platform are here too.
 */
#include "PortList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "serial/ComName.h"
#include "settings/SettingsDir.h"

namespace fs = std::filesystem;

std::string DescribeSerialPorts(const std::string& devRoot, const std::string& settingsDir) {
    std::string text;
    const std::vector<SerialDevice> devices = ListSerialDevices(devRoot);
    size_t width = 0;
    for (const SerialDevice& device : devices) {
        width = std::max(width, device.path.size());
    }
    for (const SerialDevice& device : devices) {
        std::string line = device.path;
        for (const std::string& id : device.ids) {
            // Pads only up to the first id: with a width of 12, "/dev/ttyS0" gets two spaces. For
            // further ids the line is already longer, and max keeps resize from cutting it.
            line.resize(std::max(line.size(), width), ' ');
            line += "  " + id;
        }
        text += line + "\n";
    }
    if (devices.empty()) {
        text += "no serial devices under " + devRoot + "\n";
    }
    for (unsigned n = 1; n <= 2; ++n) {
        const std::string resolved = ResolveComName(n, settingsDir);
        std::string line = "COM" + std::to_string(n) + " = " + resolved;
        std::error_code ec;
        // is_symlink looks at the link itself while exists follows it, so a dangling link still
        // shows its target, then "(missing)". The error_code forms return false on failure instead
        // of throwing.
        if (fs::is_symlink(resolved, ec)) {
            const fs::path target = fs::read_symlink(resolved, ec);
            line += " -> " + target.string();
            if (!fs::exists(resolved, ec)) {
                line += " (missing)";
            }
        } else if (!fs::exists(resolved, ec)) {
            line += " (missing)";
        }
        text += line + "\n";
    }
    return text;
}

std::string DescribeSystemSerialPorts() {
    return DescribeSerialPorts("/dev", SettingsDirectory());
}

std::string ComNamingHelp() {
    return "COMn is the link comn in the settings directory ($XDG_CONFIG_HOME/dvkova, or\n"
           "~/.config/dvkova) when it exists, otherwise /dev/ttyS<n-1>. ";
}

std::string StopHelp() {
    return "SIGINT (Ctrl-C), SIGTERM or SIGHUP stop it in order, also while it waits for\n"
           "the device to come back.\n";
}
