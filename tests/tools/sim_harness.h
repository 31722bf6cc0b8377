#pragma once
// Test harness for running dvkova-stbsim as a child process: its stdout read
// line by line, and a scripted PC on the other end of its pseudo-terminal.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A temporary directory, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// The simulator, started with args; stdout is captured, stderr is the test's.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess(); // kills a simulator still running
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    // Reads lines until one begins with prefix; returns it, or nullopt after
    // timeoutMs or at the end of the output.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs = 20000);

    // Reads the rest of the output and waits for the exit; returns the exit
    // status, or -1 when the process did not end within timeoutMs.
    int Wait(int timeoutMs = 30000);

    // Every line read so far, and whether one of them equals / begins with text.
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool HasLine(const std::string& line) const;
    bool HasLineStarting(const std::string& prefix) const;
    std::string Output() const; // for failure messages

private:
    std::optional<std::string> ReadLine(int timeoutMs);

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
    bool m_exited = false;
};

// The PC's side of the line, scripted by the test with hard-coded replies.
class ScriptedPc {
public:
    explicit ScriptedPc(const std::string& path);
    // Takes an already open descriptor (a pty master the test created).
    explicit ScriptedPc(int fd);
    ~ScriptedPc();
    ScriptedPc(const ScriptedPc&) = delete;
    ScriptedPc& operator=(const ScriptedPc&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // The next frame from the STB (STX, command, payload, ETX by the command's
    // length); the console text before it is kept in Text(). Empty on time-out.
    Bytes ReadFrame(int timeoutMs = 20000);

    void Write(const Bytes& bytes);

    const std::string& Text() const { return m_text; }

private:
    bool ReadByte(uint8_t* byte, int timeoutMs);

    int m_fd = -1;
    std::string m_text;
};

// The first complete request frames of the two modes, for comparisons.
inline const Bytes kStartFrame = {0x02, 0x01, 0x03};
inline const Bytes kTimeRequest = {0x02, 0x03, 0x03};
inline const Bytes kSerialRequest = {0x02, 0x34, 0x03};
inline const Bytes kEraseRequest = {0x02, 0x44, 0x03};
