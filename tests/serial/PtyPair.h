#pragma once
// A real pseudo-terminal for the port's tests: the port opens the slave, the
// test plays the far end on the master (raw, so bytes pass unchanged).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }
    // The test's own descriptor of the slave; it keeps the slave side alive
    // while the port is closed.
    int Slave() const { return m_slave; }

    void WriteMaster(const std::vector<uint8_t>& bytes);
    // Reads exactly count bytes from the master, or what came before the time-out.
    std::vector<uint8_t> ReadMaster(size_t count, std::chrono::milliseconds timeout);
    // The other end goes away: the slave hangs up.
    void CloseMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// Waits until fd has at least count bytes queued for reading; false on time-out.
bool WaitQueued(int fd, int count, std::chrono::milliseconds timeout);
int Queued(int fd);

// A temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Points XDG_CONFIG_HOME at a temporary directory for one test, so that the
// settings directory is <temp>/dvkova; restores the old value afterwards.
class TempSettingsDir {
public:
    TempSettingsDir();
    ~TempSettingsDir();
    TempSettingsDir(const TempSettingsDir&) = delete;
    TempSettingsDir& operator=(const TempSettingsDir&) = delete;
    // <temp>/dvkova, created.
    const std::string& Path() const { return m_settings; }
    // Makes <settings>/<name> a symbolic link to target.
    void Link(const std::string& name, const std::string& target) const;

private:
    TempDir m_temp;
    std::string m_settings;
    bool m_hadOld = false;
    std::string m_old;
};
