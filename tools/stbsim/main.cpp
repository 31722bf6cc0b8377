// dvkova-stbsim: plays a set-top box on a serial device or a pseudo-terminal,
// so that the PC tool can be driven without hardware (tests, demo, bench).
//
// Output contract. Everything goes to stdout, one line per event, each line
// beginning with "stbsim: " and flushed at once. Callers may rely on these
// lines; "note:" lines are informative and may change.
//
//   stbsim: pty /dev/pts/N                  --pty: the slave to open (first line; any
//                                           --link symlink exists by then)
//   stbsim: replug pty /dev/pts/M           --replug: the line was hung up; the new
//                                           slave (any --link points at it by then)
//   stbsim: stb I of N                      before each STB when --count > 1
//   stbsim: stb I                           before each STB with --duration
//   stbsim: start ack                       download: 02 01 0A 03 received
//   stbsim: time ok YYYY-MM-DD HH:MM:SS     time reply decoded, within tolerance
//   stbsim: time mismatch YYYY-MM-DD HH:MM:SS, local YYYY-MM-DD HH:MM:SS
//   stbsim: request K offset X length L     --verbose: every data request
//   stbsim: damaged request K offset X length L
//   stbsim: discarded B bytes after the damaged request
//   stbsim: image received N bytes crc32 XXXXXXXX   (CRC-32 as zlib computes it)
//   stbsim: image intact                    --expect: the image matches
//   stbsim: image differs at offset X       --expect: first differing byte
//   stbsim: serial start ack                serial: 02 01 33 03 received
//   stbsim: serial A,B crc ok               serial: record received, CRC-16/ARC right
//   stbsim: serial A,B crc bad (sent XXXX, computed YYYY)
//   stbsim: serial mismatch expected A,B    --expect: the record is not the list's
//   stbsim: serial mismatch: the list has no record I
//   stbsim: serial reply malformed <hex>
//   stbsim: erase key ack                   erase: 02 01 43 03 received
//   stbsim: erase data HH HH ... (13 bytes) erase: the reply as received
//   stbsim: silent for N ms                 --mode silent: the quiet time ended
//   stbsim: flood sent N bytes in T s       --mode flood
//   stbsim: timing N replies median M us p99 P us max X us   --mode timing
//   stbsim: sent N bytes                    --mode timing: all it wrote
//   stbsim: image written FILE N bytes      --make-image
//   stbsim: list written FILE N records     --make-list
//   stbsim: note: ...                       informative only
//   stbsim: error: <text>                   a step failed; the script stops
//   stbsim: done ok                         always the last line: all passed
//   stbsim: done failed (<reason>)          ... or the first failure
//
// Recording and start-up:
//   --sent FILE   every byte written to the line is appended to FILE (emptied
//                 first) the moment the line takes it: the record of what the
//                 STB said, to compare with what the PC captured.
//   --wait-pc     nothing is sent until the PC has sent a byte (which is
//                 dropped): a PC whose port empties the queues when it opens
//                 would otherwise lose the console text and the first start
//                 frame. The wait lasts at most --timeout.
//   --wait-open   with --pty: nothing is sent until a program has opened the
//                 slave, plus half a second for it to set its line up (the
//                 demo's way of letting a PC that never speaks first see
//                 everything). The wait lasts at most --timeout.
//   --linger SEC  the line stays open SEC seconds after the script, before
//                 the closing lines, so the PC's screen can be looked at.
//
// Exit status: 0 when the script completed and every check passed, 1 when a
// step or a check failed or a signal (SIGINT, SIGTERM) stopped it, 2 for bad
// options. --help prints the usage and --version the version, each exiting 0
// without a "done" line.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "SimBench.h"
#include "SimDownload.h"
#include "SimOptions.h"
#include "SimReport.h"
#include "SimSerial.h"
#include "SimSignals.h"
#include "TestImage.h"

namespace {

bool WriteFile(const std::string& path, const char* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data, static_cast<std::streamsize>(size));
    return file.good();
}

std::optional<Bytes> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int MakeImage(const SimOptions& options, SimReport& report) {
    const Bytes image = MakeTestImage({options.blocks, options.shortFields, options.dataSize});
    if (!WriteFile(options.makeImage, reinterpret_cast<const char*>(image.data()), image.size())) {
        report.Error("cannot write " + options.makeImage);
    } else {
        report.Line("image written " + options.makeImage + " " + std::to_string(image.size()) +
                    " bytes");
    }
    return report.Finish();
}

int MakeList(const SimOptions& options, SimReport& report) {
    std::string text;
    if (!MakeSerialList(options.records, options.first, options.second, &text)) {
        report.Error("the numbers leave the 32-bit range");
    } else if (!WriteFile(options.makeList, text.data(), text.size())) {
        report.Error("cannot write " + options.makeList);
    } else {
        report.Line("list written " + options.makeList + " " + std::to_string(options.records) +
                    " records");
    }
    return report.Finish();
}

bool OpenLine(const SimOptions& options, SimLine& line, SimReport& report) {
    std::string error;
    if (options.pty) {
        if (!line.OpenPty(&error)) {
            report.Error(error);
            return false;
        }
        // The link exists before the pty line goes out: a caller that has read
        // the line may open either path.
        if (!options.linkPath.empty() && !line.MakeLink(options.linkPath, &error)) {
            report.Error(error);
            return false;
        }
        report.Line("pty " + line.SlaveName());
    } else if (!line.OpenDevice(options.device, options.baud, &error)) {
        report.Error(error);
        return false;
    }
    line.SetStopFd(StopSignalFd());
    line.SetPace(options.misbehave.paceBaud);
    line.SetWriteTimeout(std::max(options.timeoutMs, options.replyTimeoutMs));
    return true;
}

// Says which STB comes next; false once --count STBs have run, or once
// --duration has passed (the first STB always runs).
bool NextStb(const SimOptions& options, uint32_t i, std::chrono::steady_clock::time_point end,
             SimReport& report) {
    if (options.durationMs > 0) {
        if (i > 1 && std::chrono::steady_clock::now() >= end) {
            return false;
        }
        report.Line("stb " + std::to_string(i));
        return true;
    }
    if (i > options.count) {
        return false;
    }
    if (options.count > 1) {
        report.Line("stb " + std::to_string(i) + " of " + std::to_string(options.count));
    }
    return true;
}

// Hangs the line up and comes back on a new pseudo-terminal, as an adapter
// pulled and plugged in again; the next STB waits until the PC has it open,
// so nothing it says is lost to the PC's opening.
bool Replug(SimSession& session) {
    std::string error;
    if (!session.line.Replug(&error)) {
        session.report.Error(error);
        return false;
    }
    session.report.Line("replug pty " + session.line.SlaveName());
    if (!LineOk(session, session.line.WaitForOpen(session.options.timeoutMs),
                "waiting for the PC to open the new line")) {
        return false;
    }
    session.report.Line("note: the PC opened the line");
    return true;
}

// Runs the STBs with one script; stops at the first step that failed.
template <typename Script>
void RunStbs(SimSession& session, Script& script, bool (Script::*run)()) {
    const SimOptions& options = session.options;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.durationMs);
    for (uint32_t i = 1; NextStb(options, i, end, session.report); ++i) {
        const uint32_t every = options.replugEvery;
        if (i > 1 && every != 0 && (i - 1) % every == 0 && !Replug(session)) {
            return;
        }
        if (!(script.*run)()) {
            return;
        }
    }
}

int RunScript(const SimOptions& options, SimReport& report) {
    if (!InstallStopSignals()) {
        report.Error("cannot set up the signal handlers");
        return report.Finish();
    }
    // The files the PC serves are read before the line opens, so a bad path
    // fails at once rather than after the PC has connected.
    std::optional<Bytes> image;
    std::optional<std::vector<SerialRecord>> list;
    if (!options.expectPath.empty() && options.mode == SimMode::Download) {
        image = ReadWholeFile(options.expectPath);
        if (!image) {
            report.Error("cannot read " + options.expectPath);
            return report.Finish();
        }
    } else if (!options.expectPath.empty()) {
        std::string error;
        list.emplace();
        if (!ReadSerialList(options.expectPath, &*list, &error)) {
            report.Error(error);
            return report.Finish();
        }
    }
    SimLine line;
    std::string error;
    if (!options.sentPath.empty() && !line.RecordSentBytes(options.sentPath, &error)) {
        report.Error(error);
        return report.Finish();
    }
    if (!options.receivedPath.empty() && !line.RecordReceivedBytes(options.receivedPath, &error)) {
        report.Error(error);
        return report.Finish();
    }
    if (!OpenLine(options, line, report)) {
        return report.Finish();
    }
    FrameSender sender(line, options.misbehave);
    SimSession session{line, sender, report, options};
    if (options.waitOpen) {
        if (!LineOk(session, line.WaitForOpen(options.timeoutMs), "waiting for the PC")) {
            return report.Finish();
        }
        report.Line("note: the PC opened the line");
    }
    if (options.waitPc) {
        if (!LineOk(session, line.WaitForPc(options.timeoutMs), "waiting for the PC")) {
            return report.Finish();
        }
        report.Line("note: the PC is ready");
    }
    if (options.mode == SimMode::Silent) {
        RunSilent(session);
    } else if (options.mode == SimMode::Flood) {
        RunFlood(session);
    } else if (options.mode == SimMode::Timing) {
        RunTiming(session);
    } else if (options.mode == SimMode::Download) {
        const uint32_t size =
            options.haveImageSize ? options.imageSize : static_cast<uint32_t>(image->size());
        DownloadScript script(session, size, image);
        RunStbs(session, script, &DownloadScript::RunBoot);
    } else {
        SerialScript script(session, list);
        RunStbs(session, script, &SerialScript::RunStb);
    }
    if (options.lingerMs > 0) {
        (void)line.Pause(options.lingerMs); // a signal ends it early
    }
    line.Close(); // removes the --link symlink before the last line goes out
    if (!line.SentRecordError().empty()) {
        report.Error(line.SentRecordError());
    }
    return report.Finish();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    SimOptions options;
    std::string error;
    SimReport report;
    switch (ParseSimOptions(args, &options, &error)) {
    case ParseResult::Help:
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    case ParseResult::Version:
        std::puts("dvkova-stbsim " DVKOVA_VERSION);
        return 0;
    case ParseResult::Bad:
        std::fprintf(stderr, "dvkova-stbsim: %s; see dvkova-stbsim --help\n", error.c_str());
        report.Error(error);
        report.Finish();
        return 2;
    case ParseResult::Run:
        break;
    }
    if (!options.makeImage.empty()) {
        return MakeImage(options, report);
    }
    if (!options.makeList.empty()) {
        return MakeList(options, report);
    }
    return RunScript(options, report);
}
