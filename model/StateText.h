#pragma once
// The first status row, from plain facts about the line, so that every front
// end says the same and each state reads the same in every row:
//   "COM1 /dev/ttyUSB0, 115200 bit/s, 8N1 | download mode: boot.sdl"
//   "waiting for COM1 /dev/ttyUSB0 to come back | serial-number mode: list.ser"
//   "not connected (COM1 /dev/ttyS0) | erase mode: erases the STB's key data"

#include <string>

#include "model/ModeChoice.h"

struct PortFacts {
    enum class State { Closed, Open, Waiting };
    State state = State::Closed;
    std::string name;   // "COM1", or the device path the user set
    std::string device; // the device it opens (or opened, while waiting)
    std::string target; // where a link at device leads; empty when it leads nowhere else
    std::string line;   // "115200 bit/s, 8N1"; shown while open
};

struct ModeFacts {
    LinkChoice choice = LinkChoice::Download;
    std::string file; // the mode's file without its folders; empty when none is chosen
};

// "COM1 /dev/ttyUSB0": the name and the device it leads to; the device alone
// when the name is the device.
std::string DescribePort(const PortFacts& port);

// "download mode: boot.sdl", "serial-number mode: no file chosen", "erase
// mode: erases the STB's key data" (erase mode uses no list).
std::string DescribeMode(const ModeFacts& mode);

std::string DescribeState(const PortFacts& port, const ModeFacts& mode);

// After a message that the port failed: what to do next.
inline constexpr const char* kPortNextStep =
    " - fix the link (cable, adapter, Setting > Com Port), then Setting > Connect";
