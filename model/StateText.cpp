/*
 * Builds the status row from the passed facts alone, joining a port part and a mode part with " |
 * ".
 */
#include "StateText.h"

std::string DescribePort(const PortFacts& port) {
    // Where a link leads is preferred to the link's own path. A port named by its device path,
    // such as /dev/ttyS0 for both, is printed once.
    const std::string& device = port.target.empty() ? port.device : port.target;
    if (device.empty() || device == port.name) {
        return port.name;
    }
    return port.name + " " + device;
}

std::string DescribeMode(const ModeFacts& mode) {
    const std::string file = mode.file.empty() ? "no file chosen" : mode.file;
    switch (mode.choice) {
    case LinkChoice::Download:
        return "download mode: " + file;
    case LinkChoice::Serial:
        return "serial-number mode: " + file;
    case LinkChoice::Erase:
        return "erase mode: erases the STB's key data";
    }
    // Reached only with a value outside the enumeration; a new choice needs its own case above.
    return {};
}

std::string DescribeState(const PortFacts& port, const ModeFacts& mode) {
    std::string text;
    switch (port.state) {
    case PortFacts::State::Open:
        text = DescribePort(port) + ", " + port.line;
        break;
    case PortFacts::State::Waiting:
        text = "waiting for " + DescribePort(port) + " to come back";
        break;
    case PortFacts::State::Closed:
        text = "not connected (" + DescribePort(port) + ")";
        break;
    }
    return text + " | " + DescribeMode(mode);
}
