/*
 * Runs the simulator program as a child process and follows it through the text it prints.
 * Generate waits out a child of its own, while Start launches the one kept in m_process, which the
 * remaining methods poll, signal and read. Without DVKOVA_STBSIM_PATH the program path is empty,
 * and both launchers return false before starting anything.
 */
#include "SimDriver.h"

#include <csignal>

#include "AppTestEnv.h"

namespace {

std::string Program() {
#ifdef DVKOVA_STBSIM_PATH
    return DVKOVA_STBSIM_PATH;
#else
    return {};
#endif
}

// Its complaints go to the test's own log; its output is collected.
ChildOptions Options(const QStringList& args) {
    ChildOptions options;
    options.program = Program();
    for (const QString& arg : args) {
        options.args.push_back(arg.toStdString());
    }
    options.captureStderr = false;
    options.patienceMs = 30000;
    return options;
}

} // namespace

bool SimDriver::Available() {
    return !Program().empty();
}

bool SimDriver::Generate(const QStringList& args) {
    ChildProcess generator;
    return Available() && generator.Start(Options(args)) && generator.WaitForExit() == 0;
}

bool SimDriver::Start(const QString& comLink, const QStringList& args) {
    return Available() &&
           m_process.Start(
               Options(QStringList{"--pty", "--link", comLink, "--wait-open"} + args)) &&
           WaitForLine(QStringLiteral("stbsim: pty "));
}

QString SimDriver::Output() {
    m_process.TakeOutput();
    return QString::fromStdString(m_process.Out());
}

bool SimDriver::WaitForLine(const QString& prefix, int timeoutMs) {
    // A newline put before both the prefix and the output ties the match to the start of a line,
    // the very first one included.
    const QString start = QLatin1Char('\n') + prefix;
    return WaitFor(
        [&] {
            const QString out = QLatin1Char('\n') + Output();
            return out.contains(start);
        },
        timeoutMs);
}

bool SimDriver::WaitForEnd(int timeoutMs) {
    return WaitFor(
        m_process, [&] { return !m_process.Running(); }, timeoutMs);
}

bool SimDriver::Ended() {
    m_process.TakeOutput();
    return !m_process.Running();
}

void SimDriver::Terminate() {
    m_process.Signal(SIGTERM);
}

void SimDriver::Freeze() {
    m_process.Signal(SIGSTOP);
}

void SimDriver::Kill() {
    m_process.Signal(SIGKILL);
}

int SimDriver::ExitCode() {
    if (!Ended()) {
        return -1;
    }
    // ChildProcess gives 128 + the signal's number for a program a signal ended.
    const std::optional<int> status = m_process.WaitForExit(0);
    // Status 3 comes back as 3, but SIGKILL gives 128 + 9 = 137 and so -1, as does any status from
    // 128 up.
    return status && *status < 128 ? *status : -1;
}
