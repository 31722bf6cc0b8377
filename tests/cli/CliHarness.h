#pragma once
// What the tests of dvkova-cli need around the program: a temporary home
// (working directory and settings directory) and the program started in it.
// The STB's end of the line is a PtyPair, the program a ChildProcess (support).

#include <cstdint>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

std::string Hex(const Bytes& bytes);

// A temporary directory with work/ (the working directory) and config/ (as
// XDG_CONFIG_HOME, so the settings directory is config/dvkova). Removed at the end.
class TempHome {
public:
    TempHome();

    const std::string& Root() const { return m_root.Path(); }
    std::string Work() const { return Root() + "/work"; }
    std::string ConfigHome() const { return Root() + "/config"; }
    std::string SettingsDir() const { return Root() + "/config/dvkova"; }

    // Writes a file under work/ (name relative) and returns its full path.
    std::string WriteWorkFile(const std::string& name, const Bytes& bytes) const;
    // Writes LCom.cfg with six indices in file order: port, baud, data bits, flow, parity, stop
    // bits.
    void WriteSettings(const int32_t indices[6]) const;
    // Makes settings-dir/comN a symbolic link to target.
    void LinkCom(unsigned n, const std::string& target) const;

    // program with args as it runs in this home: in work/, with config/ as
    // XDG_CONFIG_HOME; stdinFd -1 gives it /dev/null.
    ChildOptions Child(const std::string& program, const std::vector<std::string>& args,
                       int stdinFd = -1) const;

private:
    TempDir m_root{"dvkova-cli"};
};

// Starts dvkova-cli and waits for its line that says the port is open.
// False (with the transcript in *why) when it did not get there.
bool StartCli(ChildProcess& cli, const TempHome& home, const std::vector<std::string>& args,
              std::string* why, int stdinFd = -1);

// The speed the device holds, in bit/s (termios2, so any speed shows); 0 on failure.
uint32_t DeviceSpeed(int fd);

// CRC-16/ARC, bit by bit, as the STB checks a serial-number record.
uint16_t ArcCrc16(const Bytes& bytes);

// A loader image: a header, then blocks with data bodies of the given sizes.
Bytes MakeLoaderImage(const std::vector<uint16_t>& bodySizes);
