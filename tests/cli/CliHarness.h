#pragma once
// What the tests of dvkova-cli need around the program: a temporary home
// (working directory and settings directory), the STB's end of the line as a
// pseudo-terminal, and the program as a child process whose output is
// collected while the test waits for something to appear.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

constexpr int kWaitMs = 10000; // generous: waits end as soon as their condition holds

Bytes ToBytes(const std::string& text);
std::string Hex(const Bytes& bytes);

// A temporary directory with work/ (the working directory) and config/ (as
// XDG_CONFIG_HOME, so the settings directory is config/dvkova). Removed at the end.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Work() const { return m_root + "/work"; }
    std::string ConfigHome() const { return m_root + "/config"; }
    std::string SettingsDir() const { return m_root + "/config/dvkova"; }

    // Writes a file under work/ (name relative) and returns its full path.
    std::string WriteWorkFile(const std::string& name, const Bytes& bytes) const;
    // Writes LCom.cfg with six indices in file order: port, baud, data bits, flow, parity, stop
    // bits.
    void WriteSettings(const int32_t indices[6]) const;
    // Makes settings-dir/comN a symbolic link to target.
    void LinkCom(unsigned n, const std::string& target) const;

private:
    std::string m_root;
};

// Reads a whole file; empty when it cannot be read.
Bytes ReadFile(const std::string& path);

// The STB's end of a pseudo-terminal. The line is raw (or, for a keyboard,
// left as a terminal's cooked line); the slave stays open here too, so the
// line lives as long as the test wants, not as long as the program holds it.
class PtyPeer {
public:
    explicit PtyPeer(bool raw = true);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }
    int SlaveFd() const { return m_slave; }
    int MasterFd() const { return m_master; }

    void Send(const Bytes& bytes);
    void Send(const std::string& text) { Send(ToBytes(text)); }
    // Reads exactly count bytes; fewer when timeoutMs passes first.
    Bytes Receive(size_t count, int timeoutMs = kWaitMs);
    // What has arrived, without waiting.
    Bytes ReceiveAvailable();
    // Hangs up: the program's end sees its device go away.
    void CloseMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// dvkova-cli (or another program) as a child process.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills the child if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs program with args in workDir with XDG_CONFIG_HOME set to
    // configHome; stdinFd -1 gives it /dev/null. False when it could not start.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir, const std::string& configHome, int stdinFd = -1);

    // Collects output until condition holds or timeoutMs passes; returns the condition.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs);
    bool WaitForOut(const std::string& text, int timeoutMs = kWaitMs);
    bool WaitForErr(const std::string& text, int timeoutMs = kWaitMs);
    // The exit status once the child has ended (-signal when a signal ended it);
    // nothing when timeoutMs passes first.
    std::optional<int> WaitForExit(int timeoutMs = kWaitMs);

    void Signal(int signal);
    bool Running() const { return m_pid > 0 && !m_status; }
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }
    // Out and Err, for failure messages.
    std::string Transcript() const;

private:
    void Pump(int timeoutMs);
    void Reap();

    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::optional<int> m_status;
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
