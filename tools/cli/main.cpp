// dvkova-cli: the link engine on a serial line, without a window.
//
// The start-up follows the window program's worker: settings record, wiring,
// line settings, port, capture file, receive loop. Here the loop runs on a
// worker thread while the main thread waits for a stop signal, the worker's
// end, or the port going away (each of which wakes it; a silent line costs no
// wake-ups), and then stops everything in order. With --reconnect the worker
// waits for a device that went away and opens it again, and only a stop
// signal (or a wait that cannot be kept) ends the run.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CliOptions.h"
#include "CliSignals.h"
#include "ConsoleIo.h"
#include "ConsolePrompt.h"
#include "FdTextSink.h"
#include "LedgerGuard.h"
#include "LostPort.h"
#include "Messages.h"
#include "PortList.h"
#include "ProgressLine.h"
#include "QueuedOutput.h"
#include "StandardDescriptors.h"
#include "TerminalKeys.h"
#include "link/engine/FileCheck.h"
#include "link/engine/StbLink.h"
#include "link/platform/CaptureFile.h"
#include "link/platform/WriteAll.h"
#include "link/records/BootReport.h"
#include "link/records/ProtocolLog.h"
#include "link/records/ReportDatabase.h"
#include "link/serialno/LedgerStore.h"
#include "serial/CommPort.h"
#include "serial/LineConfig.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

constexpr int kExitStopped = 0;     // stopped by a signal
constexpr int kExitPort = 1;        // port not opened or gone; capture file not created
constexpr int kExitUsage = 2;       // bad options, or no usable file (capture path included)
constexpr int kExitCaptureLost = 3; // the capture file did not take every received byte

// How long the text still queued for standard output may take at the end;
// with the stop's other steps the program ends within a second of a signal,
// whatever standard output does.
constexpr std::chrono::milliseconds kOutputGrace{500};

enum class EndCause { Signal, WorkerEnded, PortLost };

// Line settings from the settings record, with those the options name in their place.
void ConfigurePort(CCommPort& port, const CliOptions& options) {
    CSettingCfg settings;
    (void)settings.Load(); // without a readable file the defaults stay
    if (!settings.LoadProblem().empty()) {
        Complain(settings.LoadProblem());
    }
    // The options were checked against the settings' tables: each fits its field.
    LineSettings wanted = settings.GetLineSettings();
    LineFields& line = wanted.line;
    if (options.comNumber != 0) {
        wanted.portNumber = static_cast<uint8_t>(options.comNumber);
    }
    if (options.speed != 0) {
        line.baudRate = static_cast<uint32_t>(options.speed);
    }
    line.dataBits = static_cast<uint8_t>(options.dataBits.value_or(line.dataBits));
    line.parity = static_cast<uint8_t>(options.parity.value_or(line.parity));
    line.stopBits = static_cast<uint8_t>(options.stopBits.value_or(line.stopBits));
    if (options.flow) {
        line.flowControl = FlowCodeOfChoice(*options.flow);
    }
    port.SetLineSettings(wanted);
    port.SetDevicePath(options.devicePath);
    port.SetComLinkDirectory(SettingsDirectory()); // where "com1" may point elsewhere
}

// The station's ledger when none is named, as the settings find it.
DefaultLedger StationLedger() {
    const LedgerPlace place = DefaultLedgerPlace();
    return {place.path, place.stationWide};
}

void WireEngine(CStbLink& link, const CliOptions& options) {
    link.SetLedgerDefaults(StationLedger, SettingsDirectory());
    const LinkMode mode = options.mode == CliMode::Download ? kLinkModeDownload : kLinkModeSerial;
    link.SetMode(mode);
    link.SetEraseKey(options.mode == CliMode::Erase ? 1 : 0);
    (void)link.SetPath(mode, options.file); // its length was checked with the options
}

// A wrong file is said at the start, not when the first box comes; a box
// still gets the engine's own checks (the file may be mended meanwhile).
// Erase mode uses no list.
void CheckGivenFile(const CliOptions& options) {
    if (options.file.empty() || options.mode == CliMode::Erase) {
        return;
    }
    const LinkMode mode = options.mode == CliMode::Download ? kLinkModeDownload : kLinkModeSerial;
    if (const std::string problem = CheckChosenFile(mode, options.file); !problem.empty()) {
        Complain(problem + "; a box is served once the file is fixed");
    }
}

std::string ModeName(CliMode mode) {
    switch (mode) {
    case CliMode::Serial:
        return "serial-number mode";
    case CliMode::Erase:
        return "erase mode";
    default:
        return "download mode";
    }
}

// The files the capture must never be: writing it would destroy them, or
// (the port) echo every received byte back to the STB.
std::vector<NamedFile> OtherFiles(const CCommPort& port, const CliOptions& options) {
    std::vector<NamedFile> files{{"the settings file", CSettingCfg::GetFilePath()},
                                 {"the port's device", port.DevicePath()}};
    if (!options.file.empty()) {
        files.push_back(
            {options.mode == CliMode::Download ? "the loader image" : "the serial-number list",
             options.file});
    }
    return files;
}

// others with the program's written files besides, except the one being opened.
std::vector<NamedFile> AlsoWritten(std::vector<NamedFile> others, const CliOptions& options,
                                   const std::string& capture, const std::string& except) {
    const NamedFile written[] = {{"the capture file", capture},
                                 {"the report", options.reportPath},
                                 {"the protocol log", options.logPath}};
    for (const NamedFile& file : written) {
        if (!file.path.empty() && file.role != except) {
            others.push_back(file);
        }
    }
    return others;
}

// The ledger before anything is opened: none of the program's own files may
// be it, and a database must take the login (one that is away only now is
// tried again at each start frame).
int CheckLedger(const CliOptions& options) {
    if (const std::string clash = LedgerClash(options); !clash.empty()) {
        Complain(clash);
        return kExitUsage;
    }
    if (!IsDatabaseLedger(options.ledger)) {
        return 0;
    }
    std::string problem;
    const std::unique_ptr<ILedgerStore> store = MakeLedgerStore(options.ledger, &problem);
    const LedgerResult probe = store ? store->Probe() : LedgerResult::Failed;
    if (probe == LedgerResult::Failed) {
        Complain("the ledger database cannot be used: " + (store ? store->Problem() : problem));
        return kExitUsage;
    }
    if (probe == LedgerResult::Unreachable) {
        Complain("the ledger database cannot be reached now (" + store->Problem() +
                 "); each start frame tries again");
    }
    return 0;
}

using ReportSink = std::function<std::string(const std::string&)>;

// A report in a database is tried at start too: a bad URI or a refused
// login ends the run; a server away for now gets the lines once it is back.
int CheckReportDatabase(const CliOptions& options, ReportSink* sink) {
    if (!IsDatabaseLedger(options.reportPath)) {
        return 0;
    }
    ReportDatabaseState state = ReportDatabaseState::Ready;
    std::string problem;
    *sink = MakeReportDatabase(options.reportPath, &state, &problem);
    if (state == ReportDatabaseState::Refused) {
        Complain("the report database cannot be used: " + problem);
        return kExitUsage;
    }
    if (state == ReportDatabaseState::Away) {
        Complain("the report database cannot be reached now (" + problem +
                 "); each box's line is tried again with the next");
    }
    return 0;
}

// One line on standard error once the line is ready, so that whoever watches
// (a person, a script) knows the STB may start now.
void ReportReady(const CCommPort& port, const CliOptions& options, const std::string& capture) {
    // The device a COM link led to when it was opened, and the link.
    std::string name = port.DisplayName();
    const std::string opened = port.OpenedPath();
    std::error_code error;
    const bool link = std::filesystem::is_symlink(opened, error);
    const std::string device = link ? std::filesystem::canonical(opened, error).string() : opened;
    if (link && !error) {
        name += " (" + device + " via " + opened + ")";
    } else if (name != opened) {
        name += " (" + opened + ")";
    }
    Complain(name + " open at " + DescribeLine(port.GetLineSettings().line) + ", " +
             ModeName(options.mode) + "; capture in " + capture);
}

// Waits without a time-out: a stop signal, the worker's end and the port's
// lost event (the port closed itself) each wake it.
EndCause WaitForEnd(const CWakeEvent& stop, const CWakeEvent& done, const CWakeEvent& lost) {
    const WakeHandle events[] = {stop.Handle(), done.Handle(), lost.Handle()};
    switch (WaitForAnyWake(events, 3, -1)) {
    case 1:
        return EndCause::WorkerEnded;
    case 2:
        return EndCause::PortLost; // it closed itself: nobody else closes it
    default:
        return EndCause::Signal; // or the wait failed: stop in order
    }
}

} // namespace

int main(int argc, char** argv) {
    // 0. Standard input, output and error keep their numbers, even when the
    //    program was started without them.
    if (!ReserveStandardDescriptors()) {
        Complain(std::string("cannot reserve the standard descriptors: ") + std::strerror(errno));
        return kExitPort;
    }

    // 1. The command line. --help, --version, --list-ports and bad options end here.
    CliOptions options;
    std::string error;
    switch (ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    case CliAction::Help:
        std::fputs(CliUsage().c_str(), stdout);
        return 0;
    case CliAction::Version:
        std::puts(CliVersion().c_str());
        return 0;
    case CliAction::ListPorts:
        std::fputs(DescribeSystemSerialPorts().c_str(), stdout);
        return 0;
    case CliAction::Bad:
        Complain(error + "; see dvkova-cli --help");
        return kExitUsage;
    case CliAction::Run:
        break;
    }
    if (options.keys && !IsInteractive(STDIN_FILENO)) {
        Complain("--keys needs a terminal on standard input; see dvkova-cli --help");
        return kExitUsage;
    }
    ReportSink reportSink;
    if (const int status = CheckLedger(options); status != 0) {
        return status;
    }
    if (const int status = CheckReportDatabase(options, &reportSink); status != 0) {
        return status;
    }

    // 2. Stop signals set an event from now on, and only this thread sees them.
    //    Standard output carries the STB's bytes unchanged.
    CWakeEvent stopEvent;
    CWakeEvent doneEvent;
    CWakeEvent lostEvent;
    if (!doneEvent.Valid() || !lostEvent.Valid() || !InstallStopSignals(stopEvent)) {
        Complain(std::string("cannot set up signal handling: ") + std::strerror(errno));
        return kExitPort;
    }
    UseBinaryStandardOutput();

    // 3. The engine's partners: the port, standard output as the view (through
    //    a queue, so that a reader who stops never holds the line up; a
    //    terminal is shown the STB's control bytes escaped), the console as
    //    the file prompt. Then the wiring, as the window program's worker.
    CCommPort port;
    CLostPort lostPort(port); // the port as the engine uses it, and what a loss does
    CStbLink link;
    CFdTextSink view(STDOUT_FILENO, !options.raw && IsInteractive(STDOUT_FILENO));
    CQueuedOutput output(view);
    // On a terminal shared with the STB's text, our messages start on a fresh line.
    CMessageRoute messages(output, view, CProgressLine::OutputSharesTerminal());
    CConsolePrompt prompt(link, STDIN_FILENO, STDERR_FILENO, IsInteractive(STDIN_FILENO), &output);
    link.SetView(&output);
    // The boot's progress goes to standard error, and only to a person at a terminal.
    CBootProgress progress;
    const std::unique_ptr<CProgressLine> progressLine =
        ShowProgressOnTerminal(progress, view, output);
    link.AddEventListener(&progress);
    WireEngine(link, options);
    link.SetFilePrompt(&prompt);
    link.SetLedger(options.ledger);
    CBootReport report(&output);
    CProtocolLog protocolLog(&output);
    report.SetPortSource([&port] { return ReportPort{port.DisplayName(), port.DevicePath()}; });
    link.AddEventListener(&report);
    link.AddEventListener(&protocolLog);

    // 4. Line settings from the settings file (and the options). A capture
    //    path that names another file of ours, or no regular file, ends the
    //    run here, before anything is opened or emptied. Then the port.
    ConfigurePort(port, options);
    // Each opening (a reopen too) names the other programs that hold the
    // device open: they may take the STB's bytes.
    port.SetHoldersHandler([](const std::string& line) { Complain(line); });
    lostPort.Wire(link, options.reconnect, lostEvent);
    link.SetPort(&lostPort.Line());
    // A capture file that stops taking bytes (a full disk) is said here, not
    // among the STB's text.
    link.Capture().SetNoticeHandler([](const std::string& line) { Complain(line); });
    link.SetPortName(port.DisplayName());
    const std::vector<NamedFile> others = OtherFiles(port, options);
    const std::vector<NamedFile> notCapture = AlsoWritten(others, options, "", "the capture file");
    if (const std::string refusal = CaptureRefusal(options.capturePath, notCapture);
        !refusal.empty()) {
        Complain("refusing the capture file '" + options.capturePath + "': " + refusal);
        return kExitUsage;
    }
    if (!options.logPath.empty()) {
        const std::string why = protocolLog.SetFile(
            options.logPath, AlsoWritten(others, options, options.capturePath, "the protocol log"));
        if (!why.empty()) {
            Complain("cannot write the protocol log '" + options.logPath + "': " + why);
            return kExitUsage;
        }
    }
    if (port.Open() == 0) {
        // A device that is not there is most often a wrong name: say where to look.
        const bool missing = port.LastError() == CCommPort::Error::NoDevice;
        Complain(port.ErrorText() +
                 (missing ? "; dvkova-cli --list-ports shows the serial devices present" : ""));
        return kExitPort;
    }

    // 5. The capture file, only now that the port is open: locked, then
    //    emptied (or another name, when another DVKova writes it).
    const CaptureOutcome capture = link.OpenCapture(options.capturePath, notCapture);
    if (capture.result != CaptureOutcome::Result::Opened) {
        Complain("cannot create the capture file '" + capture.path + "': " + capture.message);
        port.Close();
        return capture.result == CaptureOutcome::Result::Refused ? kExitUsage : kExitPort;
    }
    if (!capture.message.empty()) {
        Complain(capture.message);
    }
    // The report, beside the capture; one that cannot be written is said
    // (here and in the view) and the boxes are served all the same.
    if (reportSink) {
        report.SetLineSink(reportSink, MaskedUri(options.reportPath));
    } else if (const std::string why = report.Open(
                   options.reportPath, AlsoWritten(others, options, capture.path, "the report"));
               !why.empty()) {
        Complain("cannot write the report '" + options.reportPath + "': " + why);
    }

    // 6. The receive loop on a worker that never sees the stop signals; with
    //    --keys, the terminal's keys on a reader of their own (raw until the
    //    end of the run, line input while the prompt asks).
    CTerminalKeys keys(
        STDIN_FILENO, [&link](const char* bytes, size_t count) { link.SendKeys(bytes, count); },
        [&stopEvent] { stopEvent.Signal(); });
    BlockStopSignals(true);
    std::string keysError;
    const bool keysOn = options.keys && keys.Start(&keysError);
    if (keysOn) {
        prompt.SetLineInputSwitch(
            [&keys](bool lineInput) { lineInput ? keys.Pause() : keys.Resume(); });
    }
    std::thread worker([&link, &doneEvent] {
        link.RunReceiveLoop();
        doneEvent.Signal();
    });
    BlockStopSignals(false);
    if (options.keys && !keysOn) {
        Complain(keysError);
    }
    ReportReady(port, options, capture.path);
    if (keysOn) {
        Complain("keys typed here go to the box; Ctrl-] ends the run");
    }
    CheckGivenFile(options);

    // 7. Wait for a signal, the worker's end (no usable file) or a lost port
    //    (with --reconnect: a wait for the device that cannot be kept).
    const EndCause cause = WaitForEnd(stopEvent, doneEvent, lostEvent);
    keys.Stop(); // the terminal as it was, before a second signal may end us outright
    RestoreDefaultStopSignals();
    const std::string lostWhy = cause == EndCause::PortLost ? port.ErrorText() : "";

    // 8. Stop in order: the loop and any prompt first, then the port (which
    //    cuts a waiting write short), then the worker; then the capture file,
    //    with one last try for bytes a full disk kept in memory.
    link.RequestStop();
    prompt.Cancel();
    port.Close();
    worker.join();
    // The box in hand goes into the report as it stands: cut short by a
    // signal, or by the port going away (if the engine had not said so yet).
    if (cause == EndCause::PortLost) {
        report.OnPortEvent(PortEventKind::Lost, lostWhy);
    }
    report.Finish();
    protocolLog.Flush();
    // What standard output has not taken yet gets a moment; a reader that
    // does not move loses it, and the program ends all the same.
    messages.End(); // every thread that speaks has ended; the rest come after the text
    output.Post([&view] { view.FinishLine(); });
    const bool outputDone = output.Stop(kOutputGrace);
    int status = prompt.GaveUp() ? kExitUsage : kExitStopped;
    if (cause == EndCause::PortLost) {
        Complain(lostWhy);
        status = kExitPort;
    }
    // Bytes the capture file never took (a disk that stayed full) end the
    // run with a status of their own.
    link.Capture().Close();
    if (const uint64_t lost = link.Capture().LostBytes(); lost > 0) {
        Complain("the capture file lost " + std::to_string(lost) + " received bytes");
        status = kExitCaptureLost;
    }
    if (!outputDone) {
        // The writer is still inside a write to standard output: leave
        // without going back to anything it uses.
        SayIfWritable(STDERR_FILENO, "dvkova-cli: standard output did not take the last of the "
                                     "text; it is in the capture file\n");
        std::_Exit(status);
    }
    return status;
}
