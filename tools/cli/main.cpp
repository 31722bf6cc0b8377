// dvkova-cli: the link engine on a serial line, without a window.
//
// The start-up follows the window program's worker: settings record, wiring,
// line settings, port, capture file, receive loop. Here the loop runs on a
// worker thread while the main thread waits for a stop signal, the worker's
// end, or the port going away, and then stops everything in order.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CliOptions.h"
#include "CliSignals.h"
#include "ConsolePrompt.h"
#include "FdTextSink.h"
#include "PortList.h"
#include "link/StbLink.h"
#include "serial/CommPort.h"
#include "serial/LineConfig.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

constexpr int kExitStopped = 0; // stopped by a signal
constexpr int kExitPort = 1;    // port not opened or gone; capture file not created
constexpr int kExitUsage = 2;   // bad options, or no usable file
constexpr int kPortCheckMs = 200;

enum class EndCause { Signal, WorkerEnded, PortLost };

void Complain(const std::string& message) {
    const std::string line = "dvkova-cli: " + message + "\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
}

// Line settings from the settings record, with those the options name in their place.
void ConfigurePort(CCommPort& port, const CliOptions& options) {
    CSettingCfg settings;
    (void)settings.Load(); // without a readable file the defaults stay
    int portNumber = 0, speed = 0, dataBits = 0, parity = 0, stopBits = 0, flow = 0;
    settings.GetLineValues(&portNumber, &speed, &dataBits, &parity, &stopBits, &flow);
    if (options.comNumber != 0) {
        portNumber = static_cast<int>(options.comNumber);
    }
    if (options.speed != 0) {
        speed = options.speed;
    }
    dataBits = options.dataBits.value_or(dataBits);
    parity = options.parity.value_or(parity);
    stopBits = options.stopBits.value_or(stopBits);
    flow = options.flow.value_or(flow);
    port.SetLineSettings(portNumber, speed, dataBits, parity, stopBits, flow);
    port.SetDevicePath(options.devicePath);
}

void WireEngine(CStbLink& link, const CliOptions& options) {
    link.SetMode(options.mode == CliMode::Download ? kLinkModeDownload : kLinkModeSerial);
    link.SetEraseKey(options.mode == CliMode::Erase ? 1 : 0);
    (void)link.SetImagePath(options.file); // its length was checked with the options
}

std::string ModeName(CliMode mode) {
    switch (mode) {
    case CliMode::Serial:
        return "serial-number mode";
    case CliMode::Erase:
        return "serial-number mode, erasing keys";
    default:
        return "download mode";
    }
}

// One line on standard error once the line is ready, so that whoever watches
// (a person, a script) knows the STB may start now.
void ReportReady(const CCommPort& port, const CliOptions& options) {
    std::string name = port.DisplayName();
    if (name != port.DevicePath()) {
        name += " (" + port.DevicePath() + ")";
    }
    const LineFields line{port.m_baudRate, port.m_dataBits, port.m_parity, port.m_stopBits,
                          port.m_flowControl};
    Complain(name + " open at " + DescribeLine(line) + ", " + ModeName(options.mode) +
             "; capture in " + options.capturePath);
}

// Waits without spinning: the signal pipe and the worker's end wake the poll,
// and the port's state is looked at between time-outs.
EndCause WaitForEnd(int signalFd, int doneFd, const CCommPort& port) {
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {doneFd, POLLIN, 0}};
        const int ready = poll(fds, 2, kPortCheckMs);
        if (ready < 0 && errno != EINTR) {
            return EndCause::Signal; // cannot wait any more: stop in order
        }
        if (ready > 0 && fds[0].revents != 0 && TakeStopSignal(signalFd) != 0) {
            return EndCause::Signal;
        }
        if (ready > 0 && fds[1].revents != 0) {
            return EndCause::WorkerEnded;
        }
        if (!port.IsOpen()) {
            return EndCause::PortLost; // it closed itself: nobody else closes it
        }
    }
}

void SignalDone(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(fd, &one, sizeof one);
}

} // namespace

int main(int argc, char** argv) {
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
        std::fputs(DescribeSerialPorts("/dev", SettingsDirectory()).c_str(), stdout);
        return 0;
    case CliAction::Bad:
        Complain(error + "; see dvkova-cli --help");
        return kExitUsage;
    case CliAction::Run:
        break;
    }

    // 2. Stop signals go to a self-pipe from now on, and only to this thread.
    const int signalFd = InstallStopSignals();
    const int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd < 0 || doneFd < 0) {
        Complain(std::string("cannot set up signal handling: ") + std::strerror(errno));
        return kExitPort;
    }

    // 3. The engine's partners: the port, standard output as the view, the
    //    console as the file prompt. Then the wiring, as the window program's worker.
    CCommPort port;
    CStbLink link;
    CFdTextSink view(STDOUT_FILENO);
    CConsolePrompt prompt(link, STDIN_FILENO, STDERR_FILENO, isatty(STDIN_FILENO) != 0, &view);
    link.SetView(&view);
    WireEngine(link, options);
    link.SetFileBar(&prompt);

    // 4. Line settings from the settings file (and the options), then the port.
    ConfigurePort(port, options);
    link.SetPort(&port);
    if (port.Open() == 0) {
        Complain(port.ErrorText());
        return kExitPort;
    }

    // 5. The capture file, emptied now; every received byte goes there at once.
    if (!link.OpenCapture(options.capturePath.c_str())) {
        const int err = errno; // the engine's trace line has not touched it
        Complain("cannot create the capture file '" + options.capturePath +
                 "': " + std::strerror(err));
        port.Close();
        return kExitPort;
    }

    // 6. The receive loop on a worker that never sees the stop signals.
    BlockStopSignals(true);
    std::thread worker([&link, doneFd] {
        link.RunReceiveLoop();
        SignalDone(doneFd);
    });
    BlockStopSignals(false);
    ReportReady(port, options);

    // 7. Wait for a signal, the worker's end (no usable file) or a lost port.
    const EndCause cause = WaitForEnd(signalFd, doneFd, port);
    RestoreDefaultStopSignals();
    const std::string lostWhy = cause == EndCause::PortLost ? port.ErrorText() : "";

    // 8. Stop in order: the loop and any prompt first, then the port (which
    //    cuts a waiting write short), then the worker; the capture file closes
    //    with the engine, holding every byte received.
    link.RequestStop();
    prompt.Cancel();
    port.Close();
    worker.join();
    close(doneFd);
    view.FinishLine();
    if (cause == EndCause::PortLost) {
        Complain(lostWhy);
        return kExitPort;
    }
    return prompt.GaveUp() ? kExitUsage : kExitStopped;
}
