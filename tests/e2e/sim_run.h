#pragma once
// One end-to-end run: a temporary directory, the simulator on a new
// pseudo-terminal, and the PC side (LinkRig) on that pty's slave.
//
// Start adds --pty, --wait-pc (the port empties its queues when it opens, so
// the STB speaks only after the PC's first byte) and --sent (every byte the
// STB put on the line) to the simulator's arguments, opens the port, wires
// the engine and starts its loop. Finish waits for the simulator to end, then
// for the port to notice the hang-up, and stops the loop.

#include <memory>
#include <string>
#include <vector>

#include "link_rig.h"
#include "support/FileContents.h"
#include "support/StbSim.h"
#include "support/TempDir.h"

class SimRun {
public:
    explicit SimRun(ITextSink& view);

    const TempDir& Dir() const { return m_dir; }
    LinkRig& Rig() { return m_rig; }
    CStbLink& Link() { return m_rig.link; }

    // Runs a generator into Dir()/name; an empty path (and a test failure) when it fails.
    std::string MakeImage(const std::string& name, const std::vector<std::string>& args);
    std::string MakeList(const std::string& name, const std::vector<std::string>& args);

    // Use with ASSERT_NO_FATAL_FAILURE. Set the engine's mode, flag and path first.
    void Start(const std::vector<std::string>& simArgs);
    // The simulator's exit status (-1: it was killed after 60 s, which also fails the test).
    int Finish();

    SimProcess& Sim() { return *m_sim; }
    std::string SimOutput() const { return m_sim ? m_sim->Out() : std::string(); }
    // True when the port closed by itself after the simulator had gone.
    bool PortClosedByItself() const { return m_portClosed; }
    Bytes Sent() const { return ReadBytes(m_dir.File("sent.bin")); }
    Bytes Capture() const { return ReadBytes(m_dir.File("dvkovadbg.bin")); }

private:
    TempDir m_dir;
    LinkRig m_rig;
    std::unique_ptr<SimProcess> m_sim;
    bool m_portClosed = false;
};
