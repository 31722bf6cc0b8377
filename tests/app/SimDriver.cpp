#include "SimDriver.h"

#include <csignal>

#include "AppTestEnv.h"

namespace {

QString Program() {
#ifdef DVKOVA_STBSIM_PATH
    return QStringLiteral(DVKOVA_STBSIM_PATH);
#else
    return {};
#endif
}

} // namespace

SimDriver::~SimDriver() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool SimDriver::Available() {
    return !Program().isEmpty();
}

bool SimDriver::Generate(const QStringList& args) {
    return Available() && QProcess::execute(Program(), args) == 0;
}

bool SimDriver::Start(const QString& comLink, const QStringList& args) {
    if (!Available()) {
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(Program(), QStringList{"--pty", "--link", comLink, "--wait-open"} + args);
    return m_process.waitForStarted(10000) && WaitForLine(QStringLiteral("stbsim: pty "));
}

QString SimDriver::Output() {
    m_out += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_out);
}

bool SimDriver::WaitForLine(const QString& prefix, int timeoutMs) {
    const QString start = QLatin1Char('\n') + prefix;
    return WaitFor(
        [&] {
            const QString out = QLatin1Char('\n') + Output();
            return out.contains(start);
        },
        timeoutMs);
}

bool SimDriver::WaitForEnd(int timeoutMs) {
    const bool ended = WaitFor([&] { return Ended(); }, timeoutMs);
    Output(); // what came last
    return ended;
}

void SimDriver::Freeze() {
    if (!Ended()) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
    }
}

int SimDriver::ExitCode() const {
    if (!Ended() || m_process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_process.exitCode();
}
