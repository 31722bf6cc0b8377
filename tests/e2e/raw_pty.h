#pragma once
// A pseudo-terminal of the test's own, for frames the simulator never sends:
// the port opens the slave, the test plays raw bytes on the master.

#include <chrono>
#include <string>

#include "e2e_files.h"

class RawPty {
public:
    RawPty();
    ~RawPty();
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    bool Ok() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }

    void Write(const Bytes& bytes);
    // Exactly count bytes, or those that came before the time-out.
    Bytes Read(size_t count, std::chrono::milliseconds timeout);

private:
    int m_master = -1;
    std::string m_slavePath;
};
