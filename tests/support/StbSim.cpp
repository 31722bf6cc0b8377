/*
 * Builds the options with which SimProcess starts the simulator through ChildProcess.
 */
#include "StbSim.h"

#include <utility>

ChildOptions StbSimOptions(std::vector<std::string> args) {
    ChildOptions options;
    options.program = DVKOVA_STBSIM_PATH;
    options.args = std::move(args);
    options.captureStderr = false;
    options.patienceMs = 30000;
    return options;
}
