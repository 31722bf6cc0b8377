/*
 * Turns the program's arguments into a checked SimOptions, or into one message saying why they
 * cannot be used. SimTable builds a table whose rows tie an option to a check, and the check
 * parses the value, tests its range and writes it through a pointer into the struct being filled.
 * The names of accepted options are gathered beside it, because CheckCombination needs to know
 * what was typed as well as the resulting values. ParseSimOptions runs both stages on a local
 * struct and copies it out only when both pass. SimUsage lists the same table, so help and parser
 * share one source.
 */
#include "SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "OptionTable.h"

namespace {

// Accepts the text only when the whole of it is a base-10 number from low to high, both ends
// included. *value is written on success alone, so a refusal leaves the caller's number as it was.
bool ParseInteger(const std::string& text, long long low, long long high, long long* value) {
    // strtoll reads an empty string as 0 and stops at its terminator, so without this test ""
    // would pass as 0 wherever 0 is in range.
    if (text.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Each test catches a different input: errno a number too big for long long, *end leftover
    // characters such as the "x" in "12x", and the bounds a readable number out of range, such as
    // -1 for --count.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// Seconds as a decimal number ("2", "0.5"), turned into milliseconds.
bool ParseSeconds(const std::string& text, double low, double high, int* ms) {
    // An empty text would otherwise read as 0, which --linger, with its lower bound of 0, would
    // accept.
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // A NaN compares false with both bounds, so it takes isfinite to refuse "nan". The bounds are
    // in seconds and are tested before scaling: "0.5" becomes 500, and the largest bound in the
    // table, 86400, becomes 86400000, which still fits an int.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high) {
        return false;
    }
    *ms = static_cast<int>(std::lround(parsed * 1000.0));
    return true;
}

// Gives 0 to 15 for a hex digit of either case and -1 for any other character, so a caller must
// rule out a negative result before calculating with it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

using Check = std::function<bool(const std::string&)>;

// The lambda keeps copies of the pointer and the bounds, so the field must outlive the check. The
// bounds must also fit T, because the cast from long long does not test anything: UINT32_MAX goes
// with uint32_t fields, INT32_MIN to INT32_MAX with int32_t ones.
template <typename T> Check Integer(T* field, long long low, long long high) {
    return [=](const std::string& v) {
        long long n = 0;
        // Parsing into n first keeps the field's default when the value is refused.
        if (!ParseInteger(v, low, high, &n)) {
            return false;
        }
        *field = static_cast<T>(n);
        return true;
    };
}

// The bounds are seconds while the field holds milliseconds. A lower bound of 0.001 rounds to 1
// ms, so an accepted --duration is never 0 and CheckCombination can read 0 as not given.
Check Seconds(int* ms, double low, double high) {
    return [=](const std::string& v) { return ParseSeconds(v, low, high, ms); };
}

// Refusing an empty value lets CheckCombination treat an empty path as an option that was not
// given. The field is overwritten even on a refusal, which does not matter because ParseSimOptions
// then drops the whole struct.
Check Text(std::string* field) {
    return [=](const std::string& v) {
        *field = v;
        return !v.empty();
    };
}

// For options that take no value: the argument is ignored, and the assignment itself yields true,
// so this check never refuses.
Check Set(bool* flag) {
    return [=](const std::string&) { return *flag = true; };
}

// The name must match exactly, case included; "Serial" is refused and leaves the mode unchanged.
Check Mode(SimMode* mode) {
    return [=](const std::string& v) {
        static const std::pair<const char*, SimMode> kModes[] = {
            {"download", SimMode::Download}, {"serial", SimMode::Serial},
            {"erase", SimMode::Erase},       {"silent", SimMode::Silent},
            {"flood", SimMode::Flood},       {"timing", SimMode::Timing}};
        for (const auto& [name, value] : kModes) {
            // v is a std::string, so == compares the characters and not the pointers.
            if (v == name) {
                *mode = value;
                return true;
            }
        }
        return false;
    };
}

// Every option of the simulator, under the headings its --help shows.
std::vector<OptionSpec> SimTable(SimOptions* o, std::vector<std::string>* given) {
    // A value its check refuses is said in the simulator's words ("bad value
    // for --count: -1"); what was given is kept for CheckCombination.
    auto row = [given](const std::string& name, const std::string& valueName,
                       const std::string& help, Check check) -> OptionSpec {
        // The inner lambda copies name and check, since row's parameters are gone once row
        // returns. The name also ends up in given, so renaming an option here means changing the
        // same string in CheckCombination too.
        return {name, valueName, help, [=](const std::string& v) {
                    if (!check(v)) {
                        throw OptionRefused("bad value for " + name + ": " + v);
                    }
                    // Reached only after the check accepted the value, so given never names a
                    // refused option. A name listed twice does no harm, as the list is only
                    // searched.
                    given->push_back(name);
                }};
    };
    Misbehaviour* m = &o->misbehave;
    // The rows point into *o and *given, so both must live as long as the returned table. Where 0
    // means "off" in the struct, as for --replug, --pace and --damage, the lower bound is above 0,
    // so a nonzero field proves that the option was given.
    return {
        Heading("Line:"),
        row("--pty", "", "create a pseudo-terminal; prints \"stbsim: pty /dev/pts/N\"",
            Set(&o->pty)),
        row("--link", "PATH", "with --pty: symlink PATH to the slave (removed at exit)",
            Text(&o->linkPath)),
        row("--device", "PATH", "use an existing tty instead", Text(&o->device)),
        row("--baud", "N", "speed of --device (standard speeds; 0 keeps it), default 115200",
            Integer(&o->baud, 0, 4000000)),
        row("--sent", "FILE",
            "record every byte written to the line in FILE (emptied\n"
            "first, appended as written)",
            Text(&o->sentPath)),
        row("--received", "FILE",
            "record every byte read from the line in FILE (emptied\n"
            "first, appended as read): the PC's answers and the keys\n"
            "typed for the console",
            Text(&o->receivedPath)),
        row("--wait-pc", "",
            "send nothing until the PC has sent a byte (dropped), so\n"
            "that a PC which empties its queues when it opens the line\n"
            "loses nothing the STB says",
            Set(&o->waitPc)),
        row("--wait-open", "",
            "with --pty: send nothing until a program has opened the\n"
            "slave (and had a moment to set its line up)",
            Set(&o->waitOpen)),
        row("--linger", "SEC",
            "keep the line open SEC seconds after the script, before\n"
            "the last lines (a screenshot's moment), default 0",
            Seconds(&o->lingerMs, 0.0, 3600)),
        row("--replug", "N",
            "with --pty: after every N STBs (not after the last), hang\n"
            "the line up and come back on a new pseudo-terminal, --link\n"
            "pointed at it, as an adapter pulled and plugged in again;\n"
            "prints \"stbsim: replug pty /dev/pts/M\" and sends nothing\n"
            "until a program has opened it (as --wait-open)",
            Integer(&o->replugEvery, 1, 1000000)),
        Heading("Script:"),
        row("--mode", "M",
            "download (default), serial or erase; or a measuring\n"
            "script: silent, flood or timing (below)",
            Mode(&o->mode)),
        row("--count", "N", "STBs (boots) in a row, default 1", Integer(&o->count, 1, 1000000)),
        row("--duration", "SEC",
            "instead of --count: STBs in a row until SEC seconds have\n"
            "passed (the STB under way finishes)",
            Seconds(&o->durationMs, 0.001, 86400)),
        row("--console", "TEXT",
            "console text printed once per STB before its start frame\n"
            "(escapes \\r \\n \\t \\\\ \\xHH)",
            [o](const std::string& v) {
                // The detailed reason is dropped: a refusal is reported as "bad value for
                // --console" like that of any other row. Unlike Text, this check accepts an empty
                // value, which sets the console text to nothing.
                std::string error;
                return UnescapeConsoleText(v, &o->console, &error);
            }),
        row("--timeout", "SEC", "wait for the start acknowledgement, default 120",
            Seconds(&o->timeoutMs, 0.001, 86400)),
        row("--retry", "SEC", "re-send the start frame this often until answered, default 2",
            Seconds(&o->retryMs, 0.01, 3600)),
        row("--reply-timeout", "SEC",
            "longest silence while waiting for any other reply, default 10",
            Seconds(&o->replyTimeoutMs, 0.001, 3600)),
        row("--time-tolerance", "S", "allowed difference of the PC's time, default 5",
            Integer(&o->toleranceSeconds, 0, 86400)),
        row("--image-size", "N", "download: bytes of the image to fetch",
            [o](const std::string& v) {
                // The check is built and run on the spot so that its result can be kept:
                // haveImageSize becomes true only for an accepted size, and CheckCombination tests
                // that flag.
                o->haveImageSize = Integer(&o->imageSize, 1, UINT32_MAX)(v);
                return o->haveImageSize;
            }),
        row("--expect", "FILE",
            "download: the image the PC serves (size and comparison);\n"
            "serial: the list the PC reads (records compared in order)",
            Text(&o->expectPath)),
        row("--out", "FILE", "download: write the received image", Text(&o->outPath)),
        row("--verbose", "", "print every data request", Set(&o->verbose)),
        Heading("Measuring (the PC's cost, not its correctness):"),
        row("--seconds", "SEC",
            "--mode silent: send nothing for SEC seconds; --mode flood:\n"
            "console text for SEC seconds; default 30",
            Seconds(&o->benchMs, 0.001, 86400)),
        row("--rate", "N", "flood: console text at N bytes/s, default 25600",
            Integer(&o->floodRate, 1, 100000000)),
        row("--chunk-us", "N",
            "flood: the bytes due handed over every N microseconds,\n"
            "default 1000",
            Integer(&o->chunkUs, 1, 1000000)),
        row("--requests", "N",
            "--mode timing: N time requests (default 2000) back to back;\n"
            "prints the median, 99th percentile and longest time from\n"
            "the request's last byte written to the whole reply read,\n"
            "then \"sent N bytes\" (all it wrote, requests included)",
            Integer(&o->requests, 1, 100000000)),
        row("--flood-before", "MS",
            "timing: before every request, console text at --rate for\n"
            "MS ms (handed over every --chunk-us), then 1 ms of quiet",
            Integer(&o->floodBeforeMs, 1, 600000)),
        Heading("Misbehaviour:"),
        row("--split", "", "cut every frame at a random point, pieces --split-pause apart",
            Set(&m->split)),
        row("--split-bytes", "", "write every frame one byte at a time, --split-pause apart",
            Set(&m->splitBytes)),
        row("--split-pause", "MS", "default 30", Integer(&m->splitPauseMs, 0, 10000)),
        row("--pace", "BAUD", "send every byte as if on a line of that speed (10 bits/byte)",
            Integer(&m->paceBaud, 50, 4000000)),
        row("--damage", "N",
            "send the Nth data request once with a wrong ETX, wait\n"
            "--damage-pause MS, discard what came, ask again",
            Integer(&m->damageRequest, 1, UINT32_MAX)),
        row("--damage-pause", "MS", "default 1000", Integer(&m->damagePauseMs, 0, 60000)),
        row("--noise", "", "a few random non-STX bytes between frames", Set(&m->noise)),
        row("--stray-stx", "",
            "an STX and an 'x' (no command) before every piece of console\n"
            "text and every frame",
            Set(&m->strayStx)),
        row("--dot", "",
            "download and timing: print a progress dot, then wait 1.5\n"
            "to 3 ms, before every time and data request",
            Set(&m->dot)),
        row("--seed", "N", "for --split and --noise, default 1", Integer(&m->seed, 0, UINT32_MAX)),
        Heading("Generators:"),
        row("--make-image", "FILE", "write a test loader image", Text(&o->makeImage)),
        row("--blocks", "N", "of N blocks, default 4", Integer(&o->blocks, 0, 1000)),
        row("--short-fields", "", "every other block with a short field", Set(&o->shortFields)),
        row("--data-size", "L", "every data body L bytes", Integer(&o->dataSize, 0, 65535)),
        row("--make-list", "FILE", "write a serial-number list of lines \"first+i,second\"",
            Text(&o->makeList)),
        row("--records", "N", "N records, default 3", Integer(&o->records, 0, 10000000)),
        row("--first", "N", "default 1000001", Integer(&o->first, INT32_MIN, INT32_MAX)),
        row("--second", "N", "default 7", Integer(&o->second, INT32_MIN, INT32_MAX)),
        Heading("Other:"),
        {"-h,--help", "", "show this text and exit", EndsReading(OptionsEnd::Help)},
        {"-V,--version", "", "show the version and exit", EndsReading(OptionsEnd::Version)},
    };
}

// The combinations that make sense; the first one that does not is the error.
bool CheckCombination(const SimOptions& o, const std::vector<std::string>& seen,
                      std::string* error) {
    // Looks an option up by the name that was typed. This is needed where the default is an
    // ordinary value: --blocks 4 leaves the same field as no --blocks at all.
    auto given = [&](const char* name) {
        for (const auto& s : seen) {
            if (s == name) {
                return true;
            }
        }
        return false;
    };
    // Counts the chosen actions: --pty together with --make-image gives 2, no action at all gives
    // 0, and both are refused. The later tests can therefore rely on exactly one action being set.
    const int actions = (o.pty ? 1 : 0) + (o.device.empty() ? 0 : 1) +
                        (o.makeImage.empty() ? 0 : 1) + (o.makeList.empty() ? 0 : 1);
    if (actions != 1) {
        *error = "give exactly one of --device, --pty, --make-image, --make-list";
        return false;
    }
    if (!o.linkPath.empty() && !o.pty) {
        *error = "--link needs --pty";
        return false;
    }
    // These options have usable defaults, so the typed names are tested and not the fields. The
    // same goes for the list options below.
    if ((given("--blocks") || given("--short-fields") || given("--data-size")) &&
        o.makeImage.empty()) {
        *error = "--blocks, --short-fields and --data-size go with --make-image";
        return false;
    }
    if ((given("--records") || given("--first") || given("--second")) && o.makeList.empty()) {
        *error = "--records, --first and --second go with --make-list";
        return false;
    }
    // True when an STB is played on a line, false when one of the two generators runs.
    const bool line = o.pty || !o.device.empty();
    if (!line && (!o.sentPath.empty() || !o.receivedPath.empty() || o.waitPc)) {
        *error = "--sent, --received and --wait-pc need --pty or --device";
        return false;
    }
    if (o.waitOpen && !o.pty) {
        *error = "--wait-open needs --pty";
        return false;
    }
    if (o.replugEvery != 0 && !o.pty) {
        *error = "--replug needs --pty";
        return false;
    }
    // The measuring modes share the rules below; the other three modes play an STB.
    const bool measuring =
        o.mode == SimMode::Silent || o.mode == SimMode::Flood || o.mode == SimMode::Timing;
    // The group is checked as a whole: any measuring mode accepts all four, so --rate together
    // with silent passes.
    if ((given("--seconds") || given("--rate") || given("--chunk-us") || given("--requests")) &&
        !measuring) {
        *error = "--seconds, --rate, --chunk-us and --requests go with --mode silent|flood|timing";
        return false;
    }
    // Download is the default mode, so without the test of line a plain --make-image FILE would be
    // refused here for lacking an image size.
    if (line && o.mode == SimMode::Download && !o.haveImageSize && o.expectPath.empty()) {
        *error = "download mode needs --image-size or --expect";
        return false;
    }
    // The fields can be tested directly because their unset values cannot be typed: the row for
    // --damage starts at 1 and the one for --out refuses an empty path.
    if (line && o.mode != SimMode::Download &&
        (o.haveImageSize || !o.outPath.empty() || o.misbehave.damageRequest != 0)) {
        *error = "--image-size, --out and --damage belong to download mode";
        return false;
    }
    // --expect names an image in download mode and a list in serial mode; erase has nothing to
    // compare with either.
    if (line && o.mode == SimMode::Erase && !o.expectPath.empty()) {
        *error = "--expect has no meaning in erase mode";
        return false;
    }
    // count is 1 by default, so only the typed names show whether both were asked for.
    if (given("--count") && given("--duration")) {
        *error = "choose one of --count and --duration";
        return false;
    }
    if (o.durationMs > 0 && !line) {
        *error = "--duration needs --pty or --device";
        return false;
    }
    // --count is looked up by name for the same reason, so even --count 1 is refused with a
    // measuring mode.
    if ((given("--count") || given("--duration") || given("--replug")) && measuring) {
        *error = "--count, --duration and --replug go with --mode download|serial|erase";
        return false;
    }
    if (o.misbehave.strayStx && measuring) {
        *error = "--stray-stx goes with --mode download|serial|erase";
        return false;
    }
    if (given("--flood-before") && o.mode != SimMode::Timing) {
        *error = "--flood-before goes with --mode timing";
        return false;
    }
    if (o.misbehave.dot && o.mode != SimMode::Download && o.mode != SimMode::Timing) {
        *error = "--dot goes with --mode download|timing";
        return false;
    }
    // FrameSender::Frame would let splitBytes win if both were set, so the choice is forced here.
    if (o.misbehave.split && o.misbehave.splitBytes) {
        *error = "choose one of --split and --split-bytes";
        return false;
    }
    return true;
}

} // namespace

// Copies the text byte by byte and replaces each escape. *bytes is written only when the whole
// text is good, and *error only when it is not. An empty text is accepted and gives empty bytes.
bool UnescapeConsoleText(const std::string& text, std::string* bytes, std::string* error) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has no next character; the '\0' put in its place matches no
        // escape and so ends in the error below.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // From here i stands on the character after the backslash, so the hex digits are at i + 1
        // and i + 2.
        ++i;
        if (next == 'r') {
            out += '\r';
        } else if (next == 'n') {
            out += '\n';
        } else if (next == 't') {
            out += '\t';
        } else if (next == '\\') {
            out += '\\';
        } else if (next == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            // Exactly two digits are taken: \x1B gives 1 * 16 + 11 = 27, and in \x1B7 the 7 stays
            // an ordinary character.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            // Skips the two digits; the loop's own ++i then leaves the last one.
            i += 2;
        } else {
            *error = "bad escape in console text";
            return false;
        }
    }
    // A 0x02 would open a frame on the line: console text cannot carry it.
    if (out.find('\x02') != std::string::npos) {
        *error = "console text cannot hold the byte 0x02";
        return false;
    }
    *bytes = out;
    return true;
}

// *options is assigned only when the result is Run; with Help, Version or Bad it keeps what the
// caller had in it.
ParseResult ParseSimOptions(const std::vector<std::string>& args, SimOptions* options,
                            std::string* error) {
    // The defaults come from the struct's own initialisers, and an option that is not given keeps
    // its default.
    SimOptions parsed;
    std::vector<std::string> given;
    const OptionWording wording = {[](const std::string& arg) { return "unknown option " + arg; },
                                   false};
    try {
        switch (ReadOptions(SimTable(&parsed, &given), wording, args)) {
        // Help and Version return before CheckCombination, so --help alone is not refused for
        // naming no line or generator.
        case OptionsEnd::Help:
            return ParseResult::Help;
        case OptionsEnd::Version:
            return ParseResult::Version;
        case OptionsEnd::Run:
            break;
        }
    } catch (const OptionRefused& refused) {
        *error = refused.what();
        return ParseResult::Bad;
    }
    // Runs after all arguments are read, so the order in which options were typed does not affect
    // these rules.
    if (!CheckCombination(parsed, given, error)) {
        return ParseResult::Bad;
    }
    *options = parsed;
    return ParseResult::Run;
}

// The table can only be built with something to write to, hence the two throwaway objects. The
// synopsis lines are typed by hand and must be kept in step with the table.
std::string SimUsage() {
    SimOptions unused;
    std::vector<std::string> unusedGiven;
    return "Usage: dvkova-stbsim (--pty [--link PATH] | --device PATH [--baud N]) [options]\n"
           "  or:  dvkova-stbsim --make-image FILE [--blocks N] [--short-fields] [--data-size L]\n"
           "  or:  dvkova-stbsim --make-list FILE [--records N] [--first N] [--second N]\n"
           "\n"
           "Plays a set-top box on a serial line, for testing the PC side.\n"
           "\n" +
           ListOptions(SimTable(&unused, &unusedGiven), false) +
           "\n"
           "Exit status: 0 when every step and check passed, 1 otherwise, 2 for bad options.\n";
}
