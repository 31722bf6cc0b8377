#include "sim_run.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr int kSimTimeoutMs = 60000;
constexpr auto kHangUpTimeout = std::chrono::seconds(10);

} // namespace

SimRun::SimRun(ITextSink& view) : m_rig(view, m_dir.File("dvkovadbg.bin")) {}

std::string SimRun::MakeImage(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--make-image", m_dir.File(name)};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    const int status = RunSimulator(all, &output);
    EXPECT_EQ(status, 0) << output;
    return status == 0 ? m_dir.File(name) : std::string();
}

std::string SimRun::MakeList(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--make-list", m_dir.File(name)};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    const int status = RunSimulator(all, &output);
    EXPECT_EQ(status, 0) << output;
    return status == 0 ? m_dir.File(name) : std::string();
}

void SimRun::Start(const std::vector<std::string>& simArgs) {
    // Generous waits: a loaded machine must not turn into a failure.
    std::vector<std::string> args = {
        "--pty", "--wait-pc", "--sent", m_dir.File("sent.bin"), "--timeout",
        "30",    "--retry",   "30",     "--reply-timeout",      "20"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    m_sim = std::make_unique<SimProcess>(args);
    const auto ptyLine = m_sim->WaitForLine("stbsim: pty ", 20000);
    ASSERT_TRUE(ptyLine.has_value()) << "no pty from the simulator:\n" << m_sim->Output();
    std::string error;
    ASSERT_TRUE(m_rig.Open(ptyLine->substr(12), &error)) << error;
    // The port has emptied its queues; now the STB may speak.
    const char go = '\r';
    ASSERT_NE(m_rig.port.Write(&go, 1), 0);
    m_rig.StartLoop();
}

int SimRun::Finish() {
    int status = -1;
    if (m_sim) {
        status = m_sim->Wait(kSimTimeoutMs);
        EXPECT_NE(status, -1) << "the simulator did not finish within 60 s:\n" << m_sim->Output();
        m_portClosed = m_rig.WaitUntilPortClosed(kHangUpTimeout);
    }
    m_rig.Stop();
    return status;
}
