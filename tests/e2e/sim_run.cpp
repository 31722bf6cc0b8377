#include "sim_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

constexpr int kSimTimeoutMs = 60000;
constexpr auto kHangUpTimeout = std::chrono::seconds(10);

// Runs a generator of the simulator (--make-image, --make-list) into
// dir/name; the path, or empty (and a test failure) when it fails.
std::string Generate(const TempDir& dir, const char* option, const std::string& name,
                     const std::vector<std::string>& args) {
    std::vector<std::string> all = {option, dir.File(name)};
    all.insert(all.end(), args.begin(), args.end());
    SimProcess sim(all);
    const std::optional<int> status = sim.WaitForExit(30000, ChildProcess::IfStillRunning::Kill);
    EXPECT_EQ(status, 0) << sim.Out();
    return status == 0 ? dir.File(name) : std::string();
}

} // namespace

SimRun::SimRun(ITextSink& view) : m_rig(view, m_dir.File("dvkovadbg.bin")) {
    m_rig.link.SetLedger(m_dir.File("issued.ledger"));
}

std::string SimRun::MakeImage(const std::string& name, const std::vector<std::string>& args) {
    return Generate(m_dir, "--make-image", name, args);
}

std::string SimRun::MakeList(const std::string& name, const std::vector<std::string>& args) {
    return Generate(m_dir, "--make-list", name, args);
}

void SimRun::Start(const std::vector<std::string>& simArgs) {
    // Generous waits: a loaded machine must not turn into a failure.
    std::vector<std::string> args = {
        "--pty", "--wait-pc", "--sent", m_dir.File("sent.bin"), "--timeout",
        "30",    "--retry",   "30",     "--reply-timeout",      "20"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    m_sim = std::make_unique<SimProcess>(args);
    const auto ptyLine = m_sim->WaitForLine("stbsim: pty ", 20000);
    ASSERT_TRUE(ptyLine.has_value()) << "no pty from the simulator:\n" << m_sim->Out();
    std::string error;
    ASSERT_TRUE(m_rig.Open(ptyLine->substr(12), &error)) << error;
    // The port has emptied its queues; now the STB may speak.
    const char go = '\r';
    ASSERT_TRUE(m_rig.port.Write(&go, 1).Complete(1));
    m_rig.StartLoop();
}

int SimRun::Finish() {
    int status = -1;
    if (m_sim) {
        status = m_sim->WaitForExit(kSimTimeoutMs, ChildProcess::IfStillRunning::Kill).value_or(-1);
        EXPECT_NE(status, -1) << "the simulator did not finish within 60 s:\n" << m_sim->Out();
        m_portClosed = m_rig.WaitUntilPortClosed(kHangUpTimeout);
    }
    m_rig.Stop();
    return status;
}
