#pragma once
// A program the test runs as a child process. Its stdout (and its stderr,
// unless the test's own log should show it) is collected while the test
// waits for something to appear; a child still running when the object goes
// is killed.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChildOptions {
    std::string program;
    std::vector<std::string> args;
    // Where it runs; empty: the test's own working directory.
    std::string workDir;
    // Variables set in its environment over the test's own (name, value).
    std::vector<std::pair<std::string, std::string>> env;
    // Its standard input; -1 gives it /dev/null.
    int stdinFd = -1;
    // False: its stderr is the test's, so it shows in the test's log.
    bool captureStderr = true;
    // The time-out of a wait that names none, in milliseconds.
    int patienceMs = 10000;
    // Standard descriptors (0, 1, 2) it starts without, closed.
    std::vector<int> closedFds;
};

class ChildProcess {
public:
    // A time-out argument that means "the patience of the options".
    static constexpr int kPatience = -1;
    // What WaitForExit does with a child still running at the time-out.
    enum class IfStillRunning { Leave, Kill };

    ChildProcess() = default;
    // Starts at once; throws std::runtime_error when it cannot.
    explicit ChildProcess(ChildOptions options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started.
    bool Start(ChildOptions options);

    // Collects output until condition holds, the child has ended or
    // timeoutMs passes; returns the condition.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kPatience);
    bool WaitForOut(const std::string& text, int timeoutMs = kPatience);
    bool WaitForErr(const std::string& text, int timeoutMs = kPatience);
    // The next stdout line (after those an earlier call went past) that begins
    // with prefix; nothing after timeoutMs or at the end of the output.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs = kPatience);
    // The exit status once the child has ended (128 + the signal's number when
    // a signal ended it, as a shell reports it); nothing when timeoutMs passes
    // first, and then the child is left running or killed as asked.
    std::optional<int> WaitForExit(int timeoutMs = kPatience,
                                   IfStillRunning ifRunning = IfStillRunning::Leave);

    // Takes in what the child has written so far and notes its end, without waiting.
    void TakeOutput() { Pump(0); }
    // Stops reading the child's stdout and closes this end of its pipe, as a
    // reader that goes away: the child's later writes there fail (EPIPE).
    void CloseOut();

    void Signal(int signal);
    bool Running() const { return m_pid > 0 && !m_status; }
    pid_t Pid() const { return m_pid; }

    // The output collected so far.
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }
    // The complete lines of stdout so far, and whether one of them equals /
    // begins with text.
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool HasLine(const std::string& line) const;
    bool HasLineStarting(const std::string& prefix) const;
    int CountLinesStarting(const std::string& prefix) const;
    // Out and Err, for failure messages.
    std::string Transcript() const;

private:
    int Timeout(int timeoutMs) const;
    void Pump(int timeoutMs);
    void ReadFrom(int& fd, std::string& text);
    void Reap();
    void Kill();

    ChildOptions m_options;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    size_t m_lineStart = 0; // where in m_out the next line begins
    std::vector<std::string> m_lines;
    size_t m_nextLine = 0; // the first line WaitForLine has not gone past
    std::optional<int> m_status;
};
