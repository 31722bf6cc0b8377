#include "SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

bool ParseInteger(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// Seconds as a decimal number ("2", "0.5"), turned into milliseconds.
bool ParseSeconds(const std::string& text, double low, double high, int* ms) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high) {
        return false;
    }
    *ms = static_cast<int>(std::lround(parsed * 1000.0));
    return true;
}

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

// One option: whether it takes a value, and what it does with it.
struct OptionRule {
    bool takesValue;
    std::function<bool(const std::string&, SimOptions&)> apply;
};

template <typename T> OptionRule IntegerRule(T SimOptions::*field, long long low, long long high) {
    return {true, [=](const std::string& v, SimOptions& o) {
                long long n = 0;
                if (!ParseInteger(v, low, high, &n)) {
                    return false;
                }
                o.*field = static_cast<T>(n);
                return true;
            }};
}

template <typename T>
OptionRule MisbehaviourRule(T Misbehaviour::*field, long long low, long long high) {
    return {true, [=](const std::string& v, SimOptions& o) {
                long long n = 0;
                if (!ParseInteger(v, low, high, &n)) {
                    return false;
                }
                o.misbehave.*field = static_cast<T>(n);
                return true;
            }};
}

OptionRule SecondsRule(int SimOptions::*field, double low, double high) {
    return {true, [=](const std::string& v, SimOptions& o) {
                return ParseSeconds(v, low, high, &(o.*field));
            }};
}

OptionRule TextRule(std::string SimOptions::*field) {
    return {true, [=](const std::string& v, SimOptions& o) {
                o.*field = v;
                return !v.empty();
            }};
}

OptionRule FlagRule(std::function<void(SimOptions&)> set) {
    return {false, [=](const std::string&, SimOptions& o) {
                set(o);
                return true;
            }};
}

const std::map<std::string, OptionRule>& Rules() {
    static const std::map<std::string, OptionRule> rules = {
        {"--device", TextRule(&SimOptions::device)},
        {"--pty", FlagRule([](SimOptions& o) { o.pty = true; })},
        {"--link", TextRule(&SimOptions::linkPath)},
        {"--baud", IntegerRule(&SimOptions::baud, 0, 4000000)},
        {"--sent", TextRule(&SimOptions::sentPath)},
        {"--received", TextRule(&SimOptions::receivedPath)},
        {"--wait-pc", FlagRule([](SimOptions& o) { o.waitPc = true; })},
        {"--wait-open", FlagRule([](SimOptions& o) { o.waitOpen = true; })},
        {"--replug", IntegerRule(&SimOptions::replugEvery, 1, 1000000)},
        {"--mode",
         {true,
          [](const std::string& v, SimOptions& o) {
              if (v == "download") {
                  o.mode = SimMode::Download;
              } else if (v == "serial") {
                  o.mode = SimMode::Serial;
              } else if (v == "erase") {
                  o.mode = SimMode::Erase;
              } else if (v == "silent") {
                  o.mode = SimMode::Silent;
              } else if (v == "flood") {
                  o.mode = SimMode::Flood;
              } else if (v == "timing") {
                  o.mode = SimMode::Timing;
              } else {
                  return false;
              }
              return true;
          }}},
        {"--count", IntegerRule(&SimOptions::count, 1, 1000000)},
        {"--duration", SecondsRule(&SimOptions::durationMs, 0.001, 86400)},
        {"--console",
         {true,
          [](const std::string& v, SimOptions& o) {
              std::string error;
              return UnescapeConsoleText(v, &o.console, &error);
          }}},
        {"--timeout", SecondsRule(&SimOptions::timeoutMs, 0.001, 86400)},
        {"--linger", SecondsRule(&SimOptions::lingerMs, 0.0, 3600)},
        {"--retry", SecondsRule(&SimOptions::retryMs, 0.01, 3600)},
        {"--reply-timeout", SecondsRule(&SimOptions::replyTimeoutMs, 0.001, 3600)},
        {"--time-tolerance", IntegerRule(&SimOptions::toleranceSeconds, 0, 86400)},
        {"--image-size",
         {true,
          [](const std::string& v, SimOptions& o) {
              long long n = 0;
              if (!ParseInteger(v, 1, UINT32_MAX, &n)) {
                  return false;
              }
              o.imageSize = static_cast<uint32_t>(n);
              o.haveImageSize = true;
              return true;
          }}},
        {"--expect", TextRule(&SimOptions::expectPath)},
        {"--out", TextRule(&SimOptions::outPath)},
        {"--verbose", FlagRule([](SimOptions& o) { o.verbose = true; })},
        {"--split", FlagRule([](SimOptions& o) { o.misbehave.split = true; })},
        {"--split-bytes", FlagRule([](SimOptions& o) { o.misbehave.splitBytes = true; })},
        {"--split-pause", MisbehaviourRule(&Misbehaviour::splitPauseMs, 0, 10000)},
        {"--pace", MisbehaviourRule(&Misbehaviour::paceBaud, 50, 4000000)},
        {"--damage", MisbehaviourRule(&Misbehaviour::damageRequest, 1, UINT32_MAX)},
        {"--damage-pause", MisbehaviourRule(&Misbehaviour::damagePauseMs, 0, 60000)},
        {"--noise", FlagRule([](SimOptions& o) { o.misbehave.noise = true; })},
        {"--stray-stx", FlagRule([](SimOptions& o) { o.misbehave.strayStx = true; })},
        {"--dot", FlagRule([](SimOptions& o) { o.misbehave.dot = true; })},
        {"--seed", MisbehaviourRule(&Misbehaviour::seed, 0, UINT32_MAX)},
        {"--seconds", SecondsRule(&SimOptions::benchMs, 0.001, 86400)},
        {"--rate", IntegerRule(&SimOptions::floodRate, 1, 100000000)},
        {"--chunk-us", IntegerRule(&SimOptions::chunkUs, 1, 1000000)},
        {"--requests", IntegerRule(&SimOptions::requests, 1, 100000000)},
        {"--flood-before", IntegerRule(&SimOptions::floodBeforeMs, 1, 600000)},
        {"--make-image", TextRule(&SimOptions::makeImage)},
        {"--blocks", IntegerRule(&SimOptions::blocks, 0, 1000)},
        {"--short-fields", FlagRule([](SimOptions& o) { o.shortFields = true; })},
        {"--data-size", IntegerRule(&SimOptions::dataSize, 0, 65535)},
        {"--make-list", TextRule(&SimOptions::makeList)},
        {"--records", IntegerRule(&SimOptions::records, 0, 10000000)},
        {"--first", IntegerRule(&SimOptions::first, INT32_MIN, INT32_MAX)},
        {"--second", IntegerRule(&SimOptions::second, INT32_MIN, INT32_MAX)},
    };
    return rules;
}

// The combinations that make sense; the first one that does not is the error.
bool CheckCombination(const SimOptions& o, const std::vector<std::string>& seen,
                      std::string* error) {
    auto given = [&](const char* name) {
        for (const auto& s : seen) {
            if (s == name) {
                return true;
            }
        }
        return false;
    };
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
    if ((given("--blocks") || given("--short-fields") || given("--data-size")) &&
        o.makeImage.empty()) {
        *error = "--blocks, --short-fields and --data-size go with --make-image";
        return false;
    }
    if ((given("--records") || given("--first") || given("--second")) && o.makeList.empty()) {
        *error = "--records, --first and --second go with --make-list";
        return false;
    }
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
    const bool measuring =
        o.mode == SimMode::Silent || o.mode == SimMode::Flood || o.mode == SimMode::Timing;
    if ((given("--seconds") || given("--rate") || given("--chunk-us") || given("--requests")) &&
        !measuring) {
        *error = "--seconds, --rate, --chunk-us and --requests go with --mode silent|flood|timing";
        return false;
    }
    if (line && o.mode == SimMode::Download && !o.haveImageSize && o.expectPath.empty()) {
        *error = "download mode needs --image-size or --expect";
        return false;
    }
    if (line && o.mode != SimMode::Download &&
        (o.haveImageSize || !o.outPath.empty() || o.misbehave.damageRequest != 0)) {
        *error = "--image-size, --out and --damage belong to download mode";
        return false;
    }
    if (line && o.mode == SimMode::Erase && !o.expectPath.empty()) {
        *error = "--expect has no meaning in erase mode";
        return false;
    }
    if (given("--count") && given("--duration")) {
        *error = "choose one of --count and --duration";
        return false;
    }
    if (o.durationMs > 0 && !line) {
        *error = "--duration needs --pty or --device";
        return false;
    }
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
    if (o.misbehave.split && o.misbehave.splitBytes) {
        *error = "choose one of --split and --split-bytes";
        return false;
    }
    return true;
}

} // namespace

bool UnescapeConsoleText(const std::string& text, std::string* bytes, std::string* error) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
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
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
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

ParseResult ParseSimOptions(const std::vector<std::string>& args, SimOptions* options,
                            std::string* error) {
    SimOptions parsed;
    std::vector<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        const size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        if (name == "--help" || name == "-h") {
            return ParseResult::Help;
        }
        if (name == "--version" || name == "-V") {
            return ParseResult::Version;
        }
        const auto rule = Rules().find(name);
        if (rule == Rules().end()) {
            *error = "unknown option " + args[i];
            return ParseResult::Bad;
        }
        if (rule->second.takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return ParseResult::Bad;
            }
            value = args[++i];
        } else if (!rule->second.takesValue && inlineValue) {
            *error = name + " takes no value";
            return ParseResult::Bad;
        }
        if (!rule->second.apply(value, parsed)) {
            *error = "bad value for " + name + ": " + value;
            return ParseResult::Bad;
        }
        seen.push_back(name);
    }
    if (!CheckCombination(parsed, seen, error)) {
        return ParseResult::Bad;
    }
    *options = parsed;
    return ParseResult::Run;
}

std::string SimUsage() {
    return R"(Usage: dvkova-stbsim (--pty [--link PATH] | --device PATH [--baud N]) [options]
  or:  dvkova-stbsim --make-image FILE [--blocks N] [--short-fields] [--data-size L]
  or:  dvkova-stbsim --make-list FILE [--records N] [--first N] [--second N]

Plays a set-top box on a serial line, for testing the PC side.

Line:
  --pty               create a pseudo-terminal; prints "stbsim: pty /dev/pts/N"
  --link PATH         with --pty: symlink PATH to the slave (removed at exit)
  --device PATH       use an existing tty instead
  --baud N            speed of --device (standard speeds; 0 keeps it), default 115200
  --sent FILE         record every byte written to the line in FILE (emptied
                      first, appended as written)
  --received FILE     record every byte read from the line in FILE (emptied
                      first, appended as read): the PC's answers and the keys
                      typed for the console
  --wait-pc           send nothing until the PC has sent a byte (dropped), so
                      that a PC which empties its queues when it opens the line
                      loses nothing the STB says
  --wait-open         with --pty: send nothing until a program has opened the
                      slave (and had a moment to set its line up)
  --linger SEC        keep the line open SEC seconds after the script, before
                      the last lines (a screenshot's moment), default 0
  --replug N          with --pty: after every N STBs (not after the last), hang
                      the line up and come back on a new pseudo-terminal, --link
                      pointed at it, as an adapter pulled and plugged in again;
                      prints "stbsim: replug pty /dev/pts/M" and sends nothing
                      until a program has opened it (as --wait-open)
Script:
  --mode M            download (default), serial or erase; or a measuring
                      script: silent, flood or timing (below)
  --count N           STBs (boots) in a row, default 1
  --duration SEC      instead of --count: STBs in a row until SEC seconds have
                      passed (the STB under way finishes)
  --console TEXT      console text printed once per STB before its start frame
                      (escapes \r \n \t \\ \xHH)
  --timeout SEC       wait for the start acknowledgement, default 120
  --retry SEC         re-send the start frame this often until answered, default 2
  --reply-timeout SEC longest silence while waiting for any other reply, default 10
  --time-tolerance S  allowed difference of the PC's time, default 5
  --image-size N      download: bytes of the image to fetch
  --expect FILE       download: the image the PC serves (size and comparison);
                      serial: the list the PC reads (records compared in order)
  --out FILE          download: write the received image
  --verbose           print every data request
Measuring (the PC's cost, not its correctness):
  --mode silent       send nothing for --seconds
  --mode flood        console text at --rate bytes/s (default 25600) for
                      --seconds, the bytes due handed over every --chunk-us
                      microseconds (default 1000)
  --mode timing       --requests time requests (default 2000) back to back;
                      prints the median, 99th percentile and longest time from
                      the request's last byte written to the whole reply read,
                      then "sent N bytes" (all it wrote, requests included)
  --flood-before MS   timing: before every request, console text at --rate for
                      MS ms (handed over every --chunk-us), then 1 ms of quiet
  --seconds SEC       default 30
Misbehaviour:
  --split             cut every frame at a random point, pieces --split-pause apart
  --split-bytes       write every frame one byte at a time, --split-pause apart
  --split-pause MS    default 30
  --pace BAUD         send every byte as if on a line of that speed (10 bits/byte)
  --damage N          send the Nth data request once with a wrong ETX, wait
                      --damage-pause MS (default 1000), discard what came, ask again
  --noise             a few random non-STX bytes between frames
  --stray-stx         an STX and an 'x' (no command) before every piece of console
                      text and every frame
  --dot               download and timing: print a progress dot, then wait 1.5
                      to 3 ms, before every time and data request
  --seed N            for --split and --noise, default 1
Generators:
  --make-image FILE   write a test loader image of --blocks blocks (default 4);
                      --short-fields gives every other block a short field;
                      --data-size L makes every data body L bytes
  --make-list FILE    write --records lines "first+i,second" (default 3 records
                      from 1000001,7)
Other:
  -h, --help          show this text and exit
  -V, --version       show the version and exit

Exit status: 0 when every step and check passed, 1 otherwise, 2 for bad options.
)";
}
