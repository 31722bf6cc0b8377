#pragma once
// dvkova-stbsim as a child process, its stdout read line by line.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class SimProcess {
public:
    // Starts the simulator with args; stdout is captured, stderr is the test's.
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess(); // kills a simulator still running
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Reads lines until one begins with prefix and returns it; nullopt after
    // timeoutMs or at the end of the output.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs);

    // Reads the rest of the output and reaps the process. Returns the exit
    // status, or -1 when it had not ended within timeoutMs (it is then killed).
    int Wait(int timeoutMs);

    const std::vector<std::string>& Lines() const { return m_lines; }
    bool HasLine(const std::string& line) const;
    int CountLinesStarting(const std::string& prefix) const;
    std::string Output() const; // every line, for failure messages

private:
    std::optional<std::string> ReadLine(int timeoutMs);
    void Kill();

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

// Runs a generator (--make-image, --make-list) to its end; its exit status.
int RunSimulator(const std::vector<std::string>& args, std::string* output);
