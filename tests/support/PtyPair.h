#pragma once
// A real pseudo-terminal for the tests that play the far end of a line: the
// program under test opens the slave by its path, the test reads and writes
// the master. The master is non-blocking; every wait has a time-out.

#include <chrono>
#include <string>
#include <string_view>

#include "support/Bytes.h"
#include "support/Deadline.h"

class PtyPair {
public:
    struct Options {
        // Raw from the start, so bytes pass unchanged; false leaves the
        // terminal's cooked line (a keyboard: Ctrl-D ends the input).
        bool raw = true;
        // The test keeps a descriptor of the slave, so the line lives while
        // the program has it closed. False: only the program holds the slave,
        // and the master reads EIO once it lets go.
        bool holdSlave = true;
    };

    PtyPair() : PtyPair(Options{}) {}
    explicit PtyPair(Options options);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // False when no pseudo-terminal could be had (or the master was closed).
    bool Ok() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }
    // The test's own descriptor of the slave; -1 without holdSlave.
    int Slave() const { return m_slave; }

    // Writes all the bytes to the master; false on an error or when the line
    // stays full for timeout.
    bool Write(const Bytes& bytes, std::chrono::milliseconds timeout = kGenerousWait);
    bool Write(std::string_view text) { return Write(ToBytes(text)); }
    // Exactly count bytes from the master; fewer when timeout passes first or
    // the slave side has closed.
    Bytes Read(size_t count, std::chrono::milliseconds timeout = kGenerousWait);
    // What has arrived, without waiting.
    Bytes ReadAvailable();
    // The far end goes away: the slave sees a hang-up.
    void CloseMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
