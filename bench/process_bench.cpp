// Whole-process measurements of the window program (QT_QPA_PLATFORM=offscreen)
// with the STB simulator on the other side of a pseudo-terminal:
//   idle     CPU while connected to a silent line
//   flood    CPU while the STB prints console text at 256000 bit/s
//   latency  time from a time request's last byte to the whole reply
//   console  the same for a time request 1.5 to 3 ms after a console byte
//            (a boot loader's progress dot)
//   afterflood  the same for a time request 1 ms after 200 ms of console
//            flood; the capture file must then hold every byte sent
//   console-cli, afterflood-cli  the same two for dvkova-cli
//   flood-cli     CPU of dvkova-cli in tmux during the flood, tmux's painting
//                 included (a tmux client is attached on a pty of ours)
//   flood-picocom the same for picocom in tmux, a plain serial terminal
//   serve    image bytes served per second to a simulator fetching at full speed
//   memory   peak RSS after an hour's worth of console text, against start-up
// idle, flood, latency, console and afterflood are also measured, in the same
// run, for the 1 ms polling design (bench_polling_baseline: no window, so its flood
// figure has no painting in it). Each is run --repeats times; the table shows
// medians. See bench/run.sh.
//
//   bench_process --bin BUILD_DIR [--seconds S] [--repeats N] [--only NAME[,NAME...]]
//                 [--out FILE]

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessProbe.h"
#include "support/ChildProcess.h"
#include "support/TempSettingsDir.h"

namespace {

// In a program's arguments: the path of the simulator's pty (the settings' COM1).
const std::string kCom1 = "{com1}";

struct Options {
    std::string bin;
    double seconds = 30;
    int repeats = 3;
    std::string only;
    std::string out;
};

// One measurement: a temporary settings directory whose com1 is the
// simulator's pty, the simulator, and the window program started in a
// temporary working directory (its capture file lands there).
class Session {
public:
    Session(const Options& options, const std::vector<std::string>& simArgs,
            const std::string& program, const std::vector<std::string>& programArgs)
        : Session(options, simArgs) {
        StartProgram(program, programArgs);
    }
    Session(const Options& options, const std::vector<std::string>& simArgs,
            const std::string& program)
        : Session(options, simArgs) {
        StartProgram(program, {});
    }
    // The simulator alone; the program that opens the line comes after.
    Session(const Options& options, const std::vector<std::string>& simArgs) {
        // COM1 at 256000 bit/s, 8 data bits, no flow control, no parity, 1 stop bit.
        m_settings.WriteComSettings({0, 14, 3, 0, 0, 0});
        std::vector<std::string> args = {"--pty", "--link", m_settings.Path() + "/com1",
                                         "--wait-open"};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        m_sim.Start(
            {options.bin + "/tools/stbsim/dvkova-stbsim", args, "", {}, -1, true, 600000, {}});
        if (!m_sim.WaitForLine("stbsim: pty ", 10000)) {
            throw std::runtime_error("the simulator did not start: " + m_sim.Transcript());
        }
    }

    void StartProgram(const std::string& program, const std::vector<std::string>& programArgs) {
        std::vector<std::string> args2 = programArgs;
        for (std::string& arg : args2) {
            if (arg == kCom1) {
                arg = m_settings.Path() + "/com1";
            }
        }
        m_window.Start({program,
                        args2,
                        m_work.Path(),
                        {{"QT_QPA_PLATFORM", "offscreen"}},
                        -1,
                        true,
                        600000,
                        {}});
        WaitForOpen();
    }

    // Once some program has opened the line.
    void WaitForOpen() {
        if (!m_sim.WaitForOut("stbsim: note: the PC opened the line", 20000)) {
            throw std::runtime_error("the program did not open the line: " + m_window.Transcript());
        }
    }

    std::string Com1() const { return m_settings.Path() + "/com1"; }
    std::string WorkDir() const { return m_work.Path(); }
    std::string ConfigHome() const { return m_settings.ConfigHome(); }

    ChildProcess& Sim() { return m_sim; }
    pid_t WindowPid() const { return m_window.Pid(); }
    std::string Capture() const { return m_work.File("dvkovadbg.bin"); }

    // The simulator's line that begins with prefix, the rest of it; throws when none comes.
    std::string SimResult(const std::string& prefix, int timeoutMs) {
        const auto line = m_sim.WaitForLine("stbsim: " + prefix, timeoutMs);
        if (!line) {
            throw std::runtime_error("no \"" + prefix +
                                     "\" from the simulator: " + m_sim.Transcript());
        }
        return line->substr(8 + prefix.size());
    }

private:
    TempDir m_work{"dvkova-bench"};
    TempSettingsDir m_settings;
    ChildProcess m_sim;
    ChildProcess m_window;
};

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Percent of one core the processes used together over `seconds`, starting
// once they have settled (start-up, first paint, the simulator's half-second wait).
double CpuPercent(const std::vector<pid_t>& pids, double seconds) {
    Sleep(2.0);
    std::vector<std::map<pid_t, int64_t>> before;
    for (pid_t pid : pids) {
        before.push_back(ThreadCpuNanoseconds(pid));
    }
    const auto began = std::chrono::steady_clock::now();
    Sleep(seconds);
    int64_t used = 0;
    for (size_t k = 0; k < pids.size(); ++k) {
        const auto after = ThreadCpuNanoseconds(pids[k]);
        if (before[k].empty() || after.empty()) {
            throw std::runtime_error("a measured program ended during the measurement");
        }
        used += CpuBetween(before[k], after);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return static_cast<double>(used) / 1e9 / wall * 100.0;
}

double WindowCpuPercent(Session& session, double seconds) {
    return CpuPercent({session.WindowPid()}, seconds);
}

std::string Quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a command to its end; its standard output.
std::string Run(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        line += Quoted(arg) + " ";
    }
    FILE* out = popen((line + "2>&1").c_str(), "r");
    if (out == nullptr) {
        throw std::runtime_error("cannot run " + line);
    }
    std::string text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, out) != nullptr) {
        text += chunk;
    }
    if (pclose(out) != 0) {
        throw std::runtime_error(line + "failed: " + text);
    }
    return text;
}

// A program in an 80x25 tmux pane, with a tmux client attached on a
// pseudo-terminal of ours (read and thrown away), so tmux paints what the
// program writes as it would for a person watching. Pids: the server, the
// client and the program.
class TmuxPane {
public:
    TmuxPane(const Session& session, const std::vector<std::string>& command)
        : m_socket("dvkova-bench-" + std::to_string(getpid())) {
        std::vector<std::string> args = {"tmux",
                                         "-L",
                                         m_socket,
                                         "-f",
                                         "/dev/null",
                                         "new-session",
                                         "-d",
                                         "-x",
                                         "80",
                                         "-y",
                                         "25",
                                         "-c",
                                         session.WorkDir(),
                                         "-e",
                                         "XDG_CONFIG_HOME=" + session.ConfigHome(),
                                         "--"};
        args.insert(args.end(), command.begin(), command.end());
        Run(args);
        m_pids.push_back(std::atoi(Run(Tmux({"display-message", "-p", "#{pid}"})).c_str()));
        m_pids.push_back(std::atoi(Run(Tmux({"display-message", "-p", "#{pane_pid}"})).c_str()));
        AttachClient();
    }
    ~TmuxPane() {
        try {
            Run(Tmux({"kill-server"}));
        } catch (const std::exception&) {
        }
        m_stop = true;
        if (m_drain.joinable()) {
            m_drain.join();
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    std::vector<pid_t> Pids() const {
        std::vector<pid_t> pids = m_pids;
        pids.push_back(m_client.Pid());
        return pids;
    }

private:
    std::vector<std::string> Tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", m_socket});
        return args;
    }
    void AttachClient() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            throw std::runtime_error("no pseudo-terminal for the tmux client");
        }
        const int slave = open(ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize size{};
        size.ws_row = 26; // the pane and tmux's status line
        size.ws_col = 80;
        ioctl(slave, TIOCSWINSZ, &size);
        m_drain = std::thread([this] {
            char sink[4096];
            while (!m_stop) {
                pollfd fd{m_master, POLLIN, 0};
                if (poll(&fd, 1, 100) > 0 && read(m_master, sink, sizeof sink) <= 0) {
                    break;
                }
            }
        });
        std::vector<std::string> args = {"-L", m_socket, "attach"};
        m_client.Start(
            {"/usr/bin/tmux", args, "", {{"TERM", "xterm-256color"}}, slave, true, 600000, {}});
        close(slave);
        for (int tries = 0; Run(Tmux({"list-clients"})).empty(); ++tries) {
            if (tries == 50) {
                throw std::runtime_error("the tmux client did not attach: " +
                                         m_client.Transcript());
            }
            Sleep(0.1);
        }
    }

    std::string m_socket;
    std::vector<pid_t> m_pids;
    ChildProcess m_client;
    int m_master = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_drain;
};

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::vector<double> Idle(const Options& o) {
    Session session(o, {"--mode", "silent", "--seconds", Seconds(o.seconds + 4)},
                    o.bin + "/app/dvkova");
    return {WindowCpuPercent(session, o.seconds)};
}

std::vector<double> Flood(const Options& o) {
    Session session(o, {"--mode", "flood", "--seconds", Seconds(o.seconds + 4)},
                    o.bin + "/app/dvkova");
    const double cpu = WindowCpuPercent(session, o.seconds);
    session.SimResult("flood sent ", 30000);
    return {cpu};
}

std::string Baseline(const Options& o) {
    return o.bin + "/bench/bench_polling_baseline";
}

std::vector<double> IdlePoll(const Options& o) {
    Session session(o, {"--mode", "silent", "--seconds", Seconds(o.seconds + 4)}, Baseline(o),
                    {kCom1});
    return {WindowCpuPercent(session, o.seconds)};
}

std::vector<double> FloodPoll(const Options& o) {
    Session session(o, {"--mode", "flood", "--seconds", Seconds(o.seconds + 4)}, Baseline(o),
                    {kCom1});
    const double cpu = WindowCpuPercent(session, o.seconds);
    session.SimResult("flood sent ", 30000);
    return {cpu};
}

std::vector<double> TimingOf(Session& session) {
    // "N replies median M us p99 P us max X us"
    const std::string result = session.SimResult("timing ", 120000);
    double median = 0;
    double p99 = 0;
    if (std::sscanf(result.c_str(), "%*u replies median %lf us p99 %lf us", &median, &p99) != 2) {
        throw std::runtime_error("unreadable timing line: " + result);
    }
    return {median, p99};
}

std::vector<double> Latency(const Options& o) {
    Session session(o, {"--mode", "timing", "--requests", "5000"}, o.bin + "/app/dvkova");
    return TimingOf(session);
}

std::vector<double> LatencyPoll(const Options& o) {
    Session session(o, {"--mode", "timing", "--requests", "5000"}, Baseline(o), {kCom1});
    return TimingOf(session);
}

// A progress dot, 1.5 to 3 ms later a time request: 2000 of them.
std::vector<double> Console(const Options& o) {
    Session session(o, {"--mode", "timing", "--dot", "--requests", "2000"}, o.bin + "/app/dvkova");
    return TimingOf(session);
}

std::vector<double> ConsolePoll(const Options& o) {
    Session session(o, {"--mode", "timing", "--dot", "--requests", "2000"}, Baseline(o), {kCom1});
    return TimingOf(session);
}

std::string Cli(const Options& o) {
    return o.bin + "/tools/cli/dvkova-cli";
}

// dvkova-cli's standard output goes to a file: the session reads only the
// simulator's output, and a pipe nobody reads would fill and hold the cli up.
std::vector<std::string> CliToFile(const Options& o) {
    return {"-c", "exec \"$0\" --port \"$1\" > cli-out.txt", Cli(o), kCom1};
}

// A time request 1 ms after 200 ms of console text at 25,600 bytes/s: 100 of
// them. The third value is 1 when the capture file holds every byte sent.
std::vector<double> AfterFloodOf(const Options& o, const std::string& program,
                                 const std::vector<std::string>& args) {
    Session session(o, {"--mode", "timing", "--flood-before", "200", "--requests", "100"}, program,
                    args);
    std::vector<double> figures = TimingOf(session);
    const std::string sent = session.SimResult("sent ", 30000);
    std::ifstream capture(session.Capture(), std::ios::binary | std::ios::ate);
    const double captured = static_cast<double>(capture.tellg());
    figures.push_back(captured == std::atof(sent.c_str()) ? 1 : 0);
    if (figures.back() == 0) {
        std::fprintf(stderr, "capture: %.0f bytes, the simulator sent %s\n", captured,
                     sent.c_str());
    }
    return figures;
}

std::vector<double> AfterFlood(const Options& o) {
    return AfterFloodOf(o, o.bin + "/app/dvkova", {});
}

std::vector<double> AfterFloodPoll(const Options& o) {
    return AfterFloodOf(o, Baseline(o), {kCom1});
}

std::vector<double> AfterFloodCli(const Options& o) {
    return AfterFloodOf(o, "/bin/sh", CliToFile(o));
}

std::vector<double> ConsoleCli(const Options& o) {
    Session session(o, {"--mode", "timing", "--dot", "--requests", "2000"}, "/bin/sh",
                    CliToFile(o));
    return TimingOf(session);
}

// dvkova-cli or picocom in tmux, through the flood: the CPU of the program,
// the tmux server and the tmux client together.
std::vector<double> FloodInTmux(const Options& o, const std::vector<std::string>& command) {
    Session session(o, {"--mode", "flood", "--seconds", Seconds(o.seconds + 4)});
    std::vector<std::string> resolved = command;
    for (std::string& arg : resolved) {
        if (arg == kCom1) {
            arg = session.Com1();
        }
    }
    TmuxPane pane(session, resolved);
    session.WaitForOpen();
    const double cpu = CpuPercent(pane.Pids(), o.seconds);
    session.SimResult("flood sent ", 30000);
    return {cpu};
}

std::vector<double> FloodCli(const Options& o) {
    return FloodInTmux(o, {Cli(o), "--port", kCom1});
}

// A pseudo-terminal takes any speed; picocom is given a standard one.
std::vector<double> FloodPicocom(const Options& o) {
    return FloodInTmux(o, {"picocom", "-q", "--noreset", "--nolock", "-b", "230400", kCom1});
}

std::vector<double> Serve(const Options& o) {
    TempDir images("dvkova-bench-image");
    const std::string image = images.File("big.sdl");
    ChildProcess make({o.bin + "/tools/stbsim/dvkova-stbsim",
                       {"--make-image", image, "--blocks", "128", "--data-size", "65535"},
                       "",
                       {},
                       -1,
                       true,
                       30000,
                       {}});
    if (make.WaitForExit(30000) != 0) {
        throw std::runtime_error("cannot make the image: " + make.Transcript());
    }
    Session session(o, {"--expect", image}, o.bin + "/bench/bench_window", {"--image", image});
    // "N bytes in T s"
    const std::string result = session.SimResult("note: fetched ", 120000);
    double bytes = 0;
    double seconds = 0;
    if (std::sscanf(result.c_str(), "%lf bytes in %lf s", &bytes, &seconds) != 2 || seconds <= 0) {
        throw std::runtime_error("unreadable fetch line: " + result);
    }
    if (!session.Sim().WaitForOut("stbsim: image intact", 30000)) {
        throw std::runtime_error("the image did not arrive intact: " + session.Sim().Transcript());
    }
    return {bytes / seconds};
}

// An hour at 25,600 bytes a second, sent at 4 MB/s. The start-up figure is
// taken once the first quarter has gone through, when every cache the painting
// needs exists; the growth is what the rest adds to the peak. The capture
// file must hold every byte: a check that the fast flood lost nothing.
std::vector<double> Memory(const Options& o) {
    const double hourBytes = 3600.0 * 25600.0;
    const double rate = 4e6;
    const double seconds = hourBytes / rate;
    Session session(o,
                    {"--mode", "flood", "--rate", std::to_string(static_cast<int>(rate)),
                     "--seconds", Seconds(seconds), "--linger", "2"},
                    o.bin + "/app/dvkova");
    Sleep(0.5 + seconds * 0.25);
    const long startup = StatusKb(session.WindowPid(), "VmHWM");
    const std::string sent = session.SimResult("flood sent ", static_cast<int>(seconds * 4000));
    Sleep(1.0);
    const long end = StatusKb(session.WindowPid(), "VmHWM");
    if (startup < 0 || end < 0) {
        throw std::runtime_error("the window program ended during the flood");
    }
    std::ifstream capture(session.Capture(), std::ios::binary | std::ios::ate);
    const double captured = static_cast<double>(capture.tellg());
    if (captured != std::atof(sent.c_str())) {
        throw std::runtime_error("the capture file holds " + std::to_string(captured) +
                                 " bytes, the simulator sent " + sent);
    }
    return {static_cast<double>(startup), static_cast<double>(end - startup), captured};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figure {
    std::string name;
    std::function<std::vector<double>(const Options&)> run;
    std::vector<std::vector<double>> samples; // per repeat, per value
    double Value(size_t k) const {
        std::vector<double> column;
        for (const auto& s : samples) {
            column.push_back(s.at(k));
        }
        return Median(column);
    }
    std::string All(size_t k, const char* format) const {
        std::string text;
        for (const auto& s : samples) {
            char one[32];
            std::snprintf(one, sizeof one, format, s.at(k));
            text += (text.empty() ? "" : ", ") + std::string(one);
        }
        return text;
    }
};

std::string Row(const std::string& figure, const std::string& target, const std::string& value,
                bool met, const std::string& runs, const std::string& comparison) {
    return "| " + figure + " | " + target + " | " + value + " | " + (met ? "met" : "**not met**") +
           " | " + runs + " | " + comparison + " |\n";
}

// "1 ms polling design, same run: 3.4 (runs)" when the baseline was measured.
std::string Polling(const std::map<std::string, Figure>& f, const std::string& name,
                    const char* format, const char* runFormat, bool pair) {
    const auto it = f.find(name + "-poll");
    if (it == f.end()) {
        return "";
    }
    char v[96];
    if (pair) {
        std::snprintf(v, sizeof v, format, it->second.Value(0), it->second.Value(1));
        return std::string("1 ms polling design, same run: ") + v + " (" +
               it->second.All(0, runFormat) + " / " + it->second.All(1, runFormat) + ")";
    }
    std::snprintf(v, sizeof v, format, it->second.Value(0));
    return std::string("1 ms polling design, same run: ") + v + " (" +
           it->second.All(0, runFormat) + ")";
}

std::string AfterFloodRow(const std::map<std::string, Figure>& f, const std::string& name,
                          const std::string& who) {
    const Figure& x = f.at(name);
    const double m = x.Value(0) / 1000;
    const double p = x.Value(1) / 1000;
    bool whole = true;
    for (const auto& s : x.samples) {
        whole = whole && s.at(2) == 1;
    }
    char v[96];
    std::snprintf(v, sizeof v, "%.2f ms / %.2f ms, capture %s", m, p,
                  whole ? "complete" : "INCOMPLETE");
    std::string comparison;
    if (const auto poll = f.find(name + "-poll"); poll != f.end()) {
        char c[96];
        std::snprintf(c, sizeof c, "%.2f ms / %.2f ms", poll->second.Value(0) / 1000,
                      poll->second.Value(1) / 1000);
        comparison = std::string("1 ms polling design, same run: ") + c;
    }
    return Row(who + ": time request 1 ms after 200 ms of console flood (median / 99th "
                     "percentile; every byte captured)",
               "at most 5 ms / 10 ms, capture complete", v, m <= 5 && p <= 10 && whole,
               x.All(0, "%.0f") + " / " + x.All(1, "%.0f") + " us", comparison);
}

std::string Table(const std::map<std::string, Figure>& f) {
    std::string t = "| figure | target | measured (median) | | runs | for comparison |\n"
                    "|---|---|---|---|---|---|\n";
    char v[96];
    if (f.count("idle")) {
        const double x = f.at("idle").Value(0);
        std::snprintf(v, sizeof v, "%.4f %%", x);
        t += Row("CPU while connected to a silent line (% of one core)", "at most 0.01", v,
                 x <= 0.01, f.at("idle").All(0, "%.4f"),
                 Polling(f, "idle", "%.4f %%", "%.4f", false));
    }
    if (f.count("flood")) {
        const double x = f.at("flood").Value(0);
        std::snprintf(v, sizeof v, "%.2f %%", x);
        t += Row("CPU while the STB prints 25,600 bytes/s, painting included (% of one core)",
                 "at most 1.0", v, x <= 1.0, f.at("flood").All(0, "%.2f"),
                 Polling(f, "flood", "%.2f %% (no window, no painting)", "%.2f", false));
    }
    if (f.count("latency")) {
        const double m = f.at("latency").Value(0);
        const double p = f.at("latency").Value(1);
        std::snprintf(v, sizeof v, "%.0f us / %.0f us", m, p);
        t += Row("time request to whole reply, back to back (median / 99th percentile)",
                 "at most 50 us / 500 us", v, m <= 50 && p <= 500,
                 f.at("latency").All(0, "%.0f") + " / " + f.at("latency").All(1, "%.0f"),
                 Polling(f, "latency", "%.0f us / %.0f us", "%.0f", true));
    }
    if (f.count("console")) {
        const double m = f.at("console").Value(0);
        const double p = f.at("console").Value(1);
        std::snprintf(v, sizeof v, "%.0f us / %.0f us", m, p);
        t += Row("time request 1.5-3 ms after a console byte, to whole reply (median / 99th "
                 "percentile)",
                 "at most 100 us / 1000 us", v, m <= 100 && p <= 1000,
                 f.at("console").All(0, "%.0f") + " / " + f.at("console").All(1, "%.0f"),
                 Polling(f, "console", "%.0f us / %.0f us", "%.0f", true));
    }
    if (f.count("afterflood")) {
        t += AfterFloodRow(f, "afterflood", "the window program");
    }
    if (f.count("afterflood-cli")) {
        t += AfterFloodRow(f, "afterflood-cli", "dvkova-cli");
    }
    if (f.count("console-cli")) {
        const double m = f.at("console-cli").Value(0);
        const double p = f.at("console-cli").Value(1);
        std::snprintf(v, sizeof v, "%.0f us / %.0f us", m, p);
        t += Row("dvkova-cli: time request 1.5-3 ms after a console byte (median / 99th "
                 "percentile)",
                 "at most 100 us / 1000 us", v, m <= 100 && p <= 1000,
                 f.at("console-cli").All(0, "%.0f") + " / " + f.at("console-cli").All(1, "%.0f"),
                 "");
    }
    if (f.count("flood-cli")) {
        const double x = f.at("flood-cli").Value(0);
        std::string target = "at most 0.75x picocom";
        std::string comparison;
        bool met = false;
        if (f.count("flood-picocom")) {
            const double peer = f.at("flood-picocom").Value(0);
            met = x <= 0.75 * peer;
            char c[64];
            std::snprintf(c, sizeof c, "%.2f %% (%.2fx)", peer, peer > 0 ? x / peer : 0.0);
            comparison = std::string("picocom in tmux, same run: ") + c + " (" +
                         f.at("flood-picocom").All(0, "%.2f") + ")";
        }
        std::snprintf(v, sizeof v, "%.2f %%", x);
        t += Row("dvkova-cli in tmux while the STB prints 25,600 bytes/s, tmux included (% of "
                 "one core)",
                 target, v, met, f.at("flood-cli").All(0, "%.2f"), comparison);
    }
    if (f.count("serve")) {
        const double x = f.at("serve").Value(0);
        std::snprintf(v, sizeof v, "%.0f bytes/s", x);
        t += Row("image bytes served per second (8 MiB image, 64 KiB fields)", "at least 256,000",
                 v, x >= 256000, f.at("serve").All(0, "%.0f"),
                 "the line at 256000 bit/s: 25,600; one-byte writes into a pty: ~960,000");
    }
    if (f.count("memory")) {
        const double start = f.at("memory").Value(0);
        const double grow = f.at("memory").Value(1);
        std::snprintf(v, sizeof v, "%+.0f kB (peak %.0f kB at start-up)", grow, start);
        t += Row("peak RSS growth after an hour's console text (92,160,000 bytes)",
                 "none beyond start-up", v, grow <= 0, f.at("memory").All(1, "%+.0f"), "");
    }
    return t;
}

// The 1, 5 and 15 minute load averages: how busy the machine was meanwhile.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    double five = 0;
    double fifteen = 0;
    if (!(in >> one >> five >> fifteen)) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", one, five, fifteen);
    return text;
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
    return text;
}

// The newest figures go on top; the earlier runs below them are kept.
bool PrependTo(const std::string& path, const std::string& text) {
    std::string earlier;
    if (std::ifstream in(path, std::ios::binary); in) {
        earlier.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!earlier.empty()) {
        out << "\n" << earlier;
    }
    out.flush();
    return static_cast<bool>(out);
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--bin") {
            o->bin = value;
        } else if (name == "--seconds") {
            o->seconds = std::atof(value.c_str());
        } else if (name == "--repeats") {
            o->repeats = std::atoi(value.c_str());
        } else if (name == "--only") {
            o->only = value;
        } else if (name == "--out") {
            o->out = value;
        } else {
            return false;
        }
    }
    if (argc % 2 == 0 || o->bin.empty() || o->seconds <= 0 || o->repeats <= 0) {
        return false;
    }
    // The window program runs in a directory of its own: the path must not be relative.
    if (char* absolute = realpath(o->bin.c_str(), nullptr)) {
        o->bin = absolute;
        std::free(absolute);
        return true;
    }
    return false;
}

// An error's first line, for the table's note (the whole text went to stderr).
std::string OneLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_process --bin BUILD_DIR [--seconds S] [--repeats N] "
                             "[--only NAME[,NAME...]] [--out FILE]\n"
                             "  names: idle, idle-poll, flood, flood-poll, latency, "
                             "latency-poll, console, console-poll, afterflood, "
                             "afterflood-poll, afterflood-cli, console-cli, flood-cli, "
                             "flood-picocom, serve, memory\n");
        return 2;
    }
    std::map<std::string, Figure> figures;
    const std::string loadBefore = LoadAverage();
    const std::vector<std::pair<std::string, std::function<std::vector<double>(const Options&)>>>
        all = {{"idle", Idle},
               {"idle-poll", IdlePoll},
               {"flood", Flood},
               {"flood-poll", FloodPoll},
               {"latency", Latency},
               {"latency-poll", LatencyPoll},
               {"console", Console},
               {"console-poll", ConsolePoll},
               {"afterflood", AfterFlood},
               {"afterflood-poll", AfterFloodPoll},
               {"afterflood-cli", AfterFloodCli},
               {"console-cli", ConsoleCli},
               {"flood-cli", FloodCli},
               {"flood-picocom", FloodPicocom},
               {"serve", Serve},
               {"memory", Memory}};
    // A figure that cannot be measured is said under the table; the others
    // are kept, so a long run is not lost to its last figure.
    std::string failures;
    for (const auto& [name, run] : all) {
        if (!o.only.empty() &&
            ("," + o.only + ",").find("," + name + ",") == std::string::npos) {
            continue;
        }
        Figure& figure = figures[name];
        figure.name = name;
        try {
            for (int r = 0; r < o.repeats; ++r) {
                figure.samples.push_back(run(o));
                std::fprintf(stderr, "%s run %d:", name.c_str(), r + 1);
                for (double x : figure.samples.back()) {
                    std::fprintf(stderr, " %g", x);
                }
                std::fprintf(stderr, "\n");
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_process: %s: %s\n", name.c_str(), e.what());
            failures += "\nNot measured: " + name + " (" + OneLine(e.what()) + ")\n";
            figures.erase(name);
        }
    }
    std::ostringstream report;
    report << "Measured " << Today() << " on " << MachineLine() << "; " << o.repeats
           << " runs each, " << o.seconds << " s per CPU figure; load average " << loadBefore
           << " before, " << LoadAverage() << " after.\n\n"
           << Table(figures) << failures;
    std::fputs(report.str().c_str(), stdout);
    if (!o.out.empty() && !PrependTo(o.out, report.str())) {
        std::fprintf(stderr, "bench_process: %s could not be written\n", o.out.c_str());
        return 1;
    }
    return failures.empty() ? 0 : 1;
}
