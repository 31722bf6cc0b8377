#include "PortList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "serial/ComName.h"
#include "settings/SettingsDir.h"

namespace fs = std::filesystem;

namespace {

// "ttyS10" after "ttyS9": the number at the end compared as a number.
bool NumericLess(const std::string& a, const std::string& b) {
    const auto digits = [](const std::string& s) {
        size_t k = s.size();
        while (k > 0 && s[k - 1] >= '0' && s[k - 1] <= '9') {
            --k;
        }
        return k;
    };
    const size_t da = digits(a);
    const size_t db = digits(b);
    const std::string stemA = a.substr(0, da);
    const std::string stemB = b.substr(0, db);
    if (stemA != stemB || da == a.size() || db == b.size()) {
        return a < b;
    }
    const std::string numA = a.substr(da);
    const std::string numB = b.substr(db);
    return numA.size() != numB.size() ? numA.size() < numB.size() : numA < numB;
}

std::vector<std::string> NamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Where a link in serial/by-id leads, as a path under devRoot; empty when it
// leads nowhere that exists.
std::string ByIdTarget(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) {
        return {};
    }
    const fs::path full = (link.parent_path() / target).lexically_normal();
    return fs::exists(full, ec) ? full.string() : std::string();
}

SerialDevice* Find(std::vector<SerialDevice>& devices, const std::string& path) {
    for (SerialDevice& device : devices) {
        if (device.path == path) {
            return &device;
        }
    }
    return nullptr;
}

} // namespace

std::vector<SerialDevice> ListSerialDevices(const std::string& devRoot) {
    std::vector<SerialDevice> devices;
    const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    std::vector<std::string> ids = NamesIn(byId);
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        const std::string target = ByIdTarget(byId / id);
        if (target.empty()) {
            continue;
        }
        if (SerialDevice* known = Find(devices, target)) {
            known->ids.push_back(id);
        } else {
            devices.push_back({target, {id}});
        }
    }
    std::vector<std::string> names = NamesIn(devRoot);
    std::sort(names.begin(), names.end(), NumericLess);
    for (const char* stem : {"ttyUSB", "ttyACM", "ttyS"}) {
        for (const std::string& name : names) {
            const bool numbered = name.size() > std::string(stem).size() &&
                                  name.rfind(stem, 0) == 0 &&
                                  std::isdigit(static_cast<unsigned char>(name.back()));
            const std::string path = (fs::path(devRoot) / name).string();
            if (numbered && Find(devices, path) == nullptr) {
                devices.push_back({path, {}});
            }
        }
    }
    return devices;
}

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
    return "SIGINT (Ctrl-C) or SIGTERM stop it in order.\n";
}
