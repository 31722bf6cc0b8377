/*
 * Opens a pseudo-terminal, sets its line mode and flags, and passes reads and writes on the master
 * to the descriptor helpers. A descriptor of -1 means closed or never opened, and the reads and
 * writes then return false or nothing.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "support/DescriptorIo.h"

PtyPair::PtyPair(Options options) {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name;
    if (options.raw) {
        // On Linux the master's termios calls reach the line itself.
        termios line{};
        tcgetattr(m_master, &line);
        cfmakeraw(&line);
        tcsetattr(m_master, TCSANOW, &line);
    }
    // Child processes the test starts must not keep the line alive.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // The helpers rely on EAGAIN to keep their time-outs; the flags already set are kept.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (!options.holdSlave) {
        close(m_slave);
        m_slave = -1;
    }
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (m_slave >= 0) {
        close(m_slave);
    }
}

bool PtyPair::Write(const Bytes& bytes, std::chrono::milliseconds timeout) {
    return m_master >= 0 && WriteAll(m_master, bytes, timeout);
}

Bytes PtyPair::Read(size_t count, std::chrono::milliseconds timeout) {
    return m_master >= 0 ? ReadExactly(m_master, count, timeout) : Bytes{};
}

Bytes PtyPair::ReadAvailable() {
    // The leading :: selects the free function, which this member's name would otherwise hide.
    return m_master >= 0 ? ::ReadAvailable(m_master) : Bytes{};
}

void PtyPair::CloseMaster() {
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}
