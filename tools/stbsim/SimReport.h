#pragma once
// The simulator's output lines on stdout. Every line begins with "stbsim: "
// and is flushed at once, so a caller reading a pipe sees it immediately.
// The first failure is remembered and named in the final "done" line.

#include <cstdio>
#include <string>

class SimReport {
public:
    explicit SimReport(std::FILE* out = stdout) : m_out(out) {}

    // Prints "stbsim: <text>".
    void Line(const std::string& text);

    // Prints "stbsim: error: <text>" and records text as the failure when it is the first.
    void Error(const std::string& text);

    // Prints "stbsim: <line>" and records reason as the failure when it is the first:
    // for checks that fail but let the script go on (time mismatch, crc bad, ...).
    void Mismatch(const std::string& line, const std::string& reason);

    bool Failed() const { return !m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }

    // Prints "stbsim: done ok" or "stbsim: done failed (<reason>)";
    // returns the exit status, 0 or 1.
    int Finish();

private:
    void Record(const std::string& reason);

    std::FILE* m_out;
    std::string m_reason;
};
