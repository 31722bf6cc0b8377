#pragma once
// Who else holds the serial device open. A program that locks the device is
// refused at the open; one that only holds it open (a terminal left running,
// a modem manager probing the port) is not, and takes bytes of the line from
// the engine without a word. So each open looks for such holders and the
// front ends say so: a warning, not a refusal (a test rig or a monitor may
// hold the port on purpose).
//
// Linux only: every /proc/<pid>/fd/* that leads to the same device, this
// process excepted. Processes whose descriptors cannot be read (another
// user's, without privileges) are not seen.

#include <string>
#include <sys/types.h>
#include <vector>

struct PortHolder {
    pid_t pid = 0;
    std::string name; // the program's name as /proc/<pid>/comm gives it
};

// The other processes holding devicePath open, by pid; empty when none is
// seen or the path is no device. procRoot: where /proc is (tests may point
// elsewhere).
std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot = "/proc");

// "another program holds /dev/ttyUSB0 open: ModemManager (812); it may take
// bytes of the line"; several are listed with commas. Empty for none.
std::string DescribePortHolders(const std::string& devicePath,
                                const std::vector<PortHolder>& holders);
