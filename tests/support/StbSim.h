#pragma once
// dvkova-stbsim, the simulated STB, as a child process of the test. Only in
// builds with the simulator.

#include <string>
#include <vector>

#include "support/ChildProcess.h"

// The simulator with args: its stdout collected, its stderr in the test's
// log, its waits 30 s unless told otherwise (it paces itself).
ChildOptions StbSimOptions(std::vector<std::string> args);

class SimProcess : public ChildProcess {
public:
    // Throws std::runtime_error when the simulator cannot be started.
    explicit SimProcess(std::vector<std::string> args)
        : ChildProcess(StbSimOptions(std::move(args))) {}
};
