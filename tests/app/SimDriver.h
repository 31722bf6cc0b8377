#pragma once
// dvkova-stbsim as a child of a window test. Its pseudo-terminal is linked
// where the test says (COM1 in the test's settings directory), and it waits
// until the window's worker has opened the line (--wait-open), since the
// window never speaks first. Its output is collected while the test waits,
// processing events, so the window goes on working meanwhile. It runs as a
// ChildProcess (posix_spawn), not a QProcess: see AppTestEnv.h.

#include <QString>
#include <QStringList>

#include "support/ChildProcess.h"

class SimDriver {
public:
    SimDriver() = default; // a simulator still running when it goes is killed
    SimDriver(const SimDriver&) = delete;
    SimDriver& operator=(const SimDriver&) = delete;

    // False when this build has no simulator (the test then skips).
    static bool Available();
    // Runs a generator (--make-image FILE ...) to its end; true on status 0.
    static bool Generate(const QStringList& args);

    // Starts it with --pty --link comLink --wait-open and args; true once it
    // has said which pty it made (the link exists by then).
    bool Start(const QString& comLink, const QStringList& args);
    // True once an output line beginning with prefix has come.
    bool WaitForLine(const QString& prefix, int timeoutMs = 30000);
    // True once it has ended (by itself or after Terminate).
    bool WaitForEnd(int timeoutMs);
    bool Ended();
    // Its exit status; -1 while it runs or when a signal ended it.
    int ExitCode();
    // SIGTERM: it stops at once and closes its line.
    void Terminate();
    // SIGSTOP: it freezes where it is, in the middle of whatever it was sending.
    void Freeze();
    // SIGKILL: it is gone, and its end of the line closes, as a pulled cable.
    void Kill();
    // Everything it printed so far.
    QString Output();

private:
    ChildProcess m_process;
};
