// The window program as a program: what it answers on the terminal before any
// window opens, and that every program of the package states the same version.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// An empty value counts as unset, for the program as for Qt.
const Env kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
// A display that does not exist: a program that tried to open a window on it
// would fail loudly instead of answering.
const Env kDeadDisplay = {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const Env& env,
                   const std::string& workDir = "") {
    ChildOptions options;
    options.program = program;
    options.args = args;
    options.env = env;
    options.workDir = workDir;
    ChildProcess child(options);
    Outcome run;
    const auto status =
        child.WaitForExit(ChildProcess::kPatience, ChildProcess::IfStillRunning::Kill);
    run.status = status.value_or(-1);
    run.out = child.Out();
    run.err = child.Err();
    return run;
}

bool IsEmptyDirectory(const std::string& path) {
    return std::filesystem::is_empty(path);
}

} // namespace

TEST(DvkovaCommandLine, HelpAnswersWithoutAWindow) {
    for (const char* arg : {"--help", "-h"}) {
        const Outcome run = RunProgram(DVKOVA_GUI_PATH, {arg}, kDeadDisplay);
        EXPECT_EQ(run.status, 0) << arg << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("Usage: dvkova ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("dvkova-cli"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(DvkovaCommandLine, VersionIsTheProjectVersion) {
    for (const char* arg : {"--version", "-V"}) {
        const Outcome run = RunProgram(DVKOVA_GUI_PATH, {arg}, kNoDisplay);
        EXPECT_EQ(run.status, 0) << arg << "\n" << run.err;
        EXPECT_EQ(run.out, "dvkova " DVKOVA_VERSION "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST(DvkovaCommandLine, WithoutADisplayItPointsToTheCommandLineProgram) {
    TempDir work("dvkova-nodisplay");
    const Outcome run = RunProgram(DVKOVA_GUI_PATH, {}, kNoDisplay, work.Path());
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    // One line, naming what to run instead; not Qt's page about plugins.
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find("dvkova-cli"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("plugin"), std::string::npos) << run.err;
    // Nothing was started: no capture file in the working directory.
    EXPECT_TRUE(IsEmptyDirectory(work.Path()));
}

TEST(DvkovaCommandLine, AnUnknownArgumentIsRefusedInOneLine) {
    TempDir work("dvkova-badarg");
    const Outcome run = RunProgram(DVKOVA_GUI_PATH, {"--port", "COM1"}, kDeadDisplay, work.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "dvkova: unknown argument '--port' (see dvkova --help)\n");
    EXPECT_TRUE(IsEmptyDirectory(work.Path()));
}

// The package's manual pages take each program's version from its --version;
// a program left behind when the project's version moves would show here.
TEST(PackageVersions, EveryProgramStatesTheProjectVersion) {
    const std::pair<const char*, const char*> programs[] = {
        {"dvkova", DVKOVA_GUI_PATH},
#ifdef DVKOVA_CLI_PATH
        {"dvkova-cli", DVKOVA_CLI_PATH},
#endif
#ifdef DVKOVA_STBSIM_PATH
        {"dvkova-stbsim", DVKOVA_STBSIM_PATH},
#endif
    };
    for (const auto& [name, path] : programs) {
        const Outcome run = RunProgram(path, {"--version"}, kNoDisplay);
        EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
        EXPECT_EQ(run.out, std::string(name) + " " DVKOVA_VERSION "\n");
    }
}
