/*
 * Lists the devices a COM name can be linked to and carries out the user's pick. An entry holds
 * the device text, the label shown and the link target, where an empty target means no link.
 * ApplyDeviceChoice builds the list afresh to turn the picked text back into a target, then writes
 * or removes the link. Devices are compared by their resolved paths, so a by-id link and its
 * device count as one.
 */
#include "DeviceChoice.h"

#include <filesystem>
#include <system_error>

#include "serial/ComLink.h"
#include "serial/SerialDevices.h"

namespace fs = std::filesystem;

namespace {

// The COM names the program offers (Setting > Com Port's "Port" list).
constexpr unsigned kComNames = 2;

// The device a path leads to, links followed; the path itself when it leads nowhere.
std::string Canonical(const std::string& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? path : real.string();
}

// COM1 is ttyS0 and COM2 is ttyS1. n must be at least 1, since 0 would wrap around.
std::string NoLinkDevice(unsigned n, const std::string& devRoot) {
    return devRoot + "/ttyS" + std::to_string(n - 1);
}

// " - COM1, COM2": the names whose links lead to device ("" for none); a name
// without a link leads to its ttyS device.
std::string LinkedNames(const std::string& device, const std::string& settingsDir,
                        const std::string& devRoot) {
    std::string names;
    for (unsigned m = 1; m <= kComNames; ++m) {
        const std::string target = ComLinkTarget(m, settingsDir);
        const std::string leadsTo = target.empty() ? NoLinkDevice(m, devRoot) : target;
        // device must already be resolved by Canonical, or a match would be missed. If both names
        // lead to it, the result is " - COM1, COM2".
        if (Canonical(leadsTo) == device) {
            names += (names.empty() ? " - COM" : ", COM") + std::to_string(m);
        }
    }
    return names;
}

std::string Joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        text += (text.empty() ? "" : ", ") + id;
    }
    return text;
}

} // namespace

DeviceChoices ListDeviceChoices(unsigned n, const std::string& settingsDir,
                                const std::string& devRoot) {
    DeviceChoices choices;
    const std::string noLink = NoLinkDevice(n, devRoot);
    const std::string noLinkReal = Canonical(noLink);
    const std::string linked = ComLinkTarget(n, settingsDir);
    const std::string linkedReal = linked.empty() ? noLinkReal : Canonical(linked);

    const std::string own = noLink + " (COM" + std::to_string(n) + " without a link)";
    choices.entries.push_back({own, own + LinkedNames(noLinkReal, settingsDir, devRoot), ""});
    // Also true without a link, because linkedReal then starts out as noLinkReal.
    if (linkedReal == noLinkReal) {
        choices.current = 0;
    }
    for (const SerialDevice& device : ListSerialDevices(devRoot)) {
        const std::string real = Canonical(device.path);
        if (real == noLinkReal) {
            continue; // the first entry stands for it
        }
        // A by-id name survives a re-plug into another socket: the link leads there.
        const std::string target =
            device.ids.empty() ? device.path : devRoot + "/serial/by-id/" + device.ids.front();
        std::string label = device.path;
        if (!device.ids.empty()) {
            label += " (" + Joined(device.ids) + ")";
        }
        // The index is taken before the entry is pushed, so size() is the place it is about to
        // get.
        if (!linked.empty() && real == linkedReal) {
            choices.current = static_cast<int>(choices.entries.size());
        }
        choices.entries.push_back({label, label + LinkedNames(real, settingsDir, devRoot), target});
    }
    // No entry matched, so the link leads to a missing or unlisted device. linked cannot be empty
    // here, as the first entry would have been current. The link gets its own entry, so the
    // present setting can still be shown and picked.
    if (choices.current < 0) {
        std::error_code error;
        const bool there = fs::exists(linked, error);
        choices.current = static_cast<int>(choices.entries.size());
        const std::string label = linked + (there ? " - COM" + std::to_string(n) : " (missing)");
        choices.entries.push_back({there ? linked : label, label, linked});
    }
    return choices;
}

std::string ApplyDeviceChoice(unsigned n, const std::string& settingsDir,
                              const std::string& devRoot, const std::string& picked) {
    std::string target = picked;
    bool listed = false;
    // The prefix match lets "/dev/ttyUSB0 - COM1" still find its device after COM1's link has
    // moved elsewhere.
    for (const DeviceEntry& entry : ListDeviceChoices(n, settingsDir, devRoot).entries) {
        // The COM names beside a device may have changed since it was listed.
        if (picked == entry.device || picked.rfind(entry.device + " - COM", 0) == 0) {
            target = entry.target;
            listed = true;
            break;
        }
    }
    // Only typed text is checked. A listed entry may rightly have an empty target, or one whose
    // device is missing at the moment.
    if (!listed) {
        std::error_code error;
        if (target.empty() || target.front() != '/') {
            return "\"" + picked + "\" is no device path (it starts with /)";
        }
        if (!fs::exists(target, error)) {
            return "no such device: " + target;
        }
    }
    // Nothing is written when the link already says this, including no link picked where there is
    // none.
    if (target == ComLinkTarget(n, settingsDir)) {
        return {};
    }
    std::string why;
    // Removing the link sends the COM name back to its ttyS device.
    const bool done = target.empty() ? RemoveComLink(n, settingsDir, &why)
                                     : WriteComLink(n, settingsDir, target, &why);
    return done ? std::string() : why;
}
