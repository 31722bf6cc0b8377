/*
 * Turns the arguments of dvkova-cli into a CliOptions and produces its help, version and speed
 * list. One table built by CliTable serves both uses: ParseCliOptions has ReadOptions run the
 * setters in its rows, which write straight into the caller's options, and CliUsage has
 * ListOptions print the same rows. A setter that dislikes its value throws OptionRefused, which
 * ParseCliOptions turns into an error text and CliAction::Bad. The lists of allowed values in help
 * and messages are drawn from the option rows themselves, so a new row shows up there without
 * further edits.
 */
#include "CliOptions.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "OptionTable.h"
#include "PortList.h"
#include "link/engine/StbLink.h"
#include "link/serialno/LedgerStore.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingCfg.h"

namespace {

constexpr unsigned kMaxComNumber = 255; // the port keeps the N of "COMn" in one byte

// Digits only, no sign, no spaces, and at most max; false otherwise.
bool ParseDecimal(const std::string& text, unsigned max, unsigned* value) {
    // Nine digits are at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
    // overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    unsigned result = 0;
    for (char c : text) {
        // The cast matters for bytes above 0x7F: a negative char passed to isdigit is undefined
        // behaviour.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    // On this and every other refusal *value is left as it was, so callers read it only after
    // true.
    if (result > max) {
        return false;
    }
    *value = result;
    return true;
}

// Sets either the device path or the COM number and resets the other, so the two never contradict
// each other afterwards.
void ParsePort(const std::string& value, CliOptions* options) {
    // A slash anywhere makes it a path, taken as typed. Whether such a device exists is not asked
    // here.
    if (value.find('/') != std::string::npos) {
        options->devicePath = value;
        options->comNumber = 0;
        return;
    }
    unsigned n = 0;
    // Demanding more than three characters keeps the three index accesses in range and leaves at
    // least one character for the number.
    const bool com = value.size() > 3 &&
                     std::toupper(static_cast<unsigned char>(value[0])) == 'C' &&
                     std::toupper(static_cast<unsigned char>(value[1])) == 'O' &&
                     std::toupper(static_cast<unsigned char>(value[2])) == 'M';
    // The order counts: n is looked at only once ParseDecimal has set it. "com7" and "COM07" both
    // give 7, while "COM", "COM0", "COM256" and "COM1x" are refused.
    if (!com || !ParseDecimal(value.substr(3), kMaxComNumber, &n) || n == 0) {
        throw OptionRefused("--port '" + value + "' is neither COM1 ... COM" +
                            std::to_string(kMaxComNumber) + " nor a device path");
    }
    options->comNumber = n;
    options->devicePath.clear();
}

void ParseSpeed(const std::string& value, CliOptions* options) {
    unsigned speed = 0;
    // The limit only bounds the number; the table decides. 115201 passes here and is then refused
    // because no row carries it.
    if (ParseDecimal(value, 1000000, &speed)) {
        for (const OptionRow& row : BaudOptions) {
            if (static_cast<unsigned>(row.value) == speed) {
                options->speed = row.value;
                return;
            }
        }
    }
    // Reached both by text that is no number and by a number that is no line speed, so either way
    // the user sees the speeds to choose from.
    throw OptionRefused("--speed '" + value + "' is not one of the line speeds: " + CliSpeedList());
}

// Option values are matched in any case, as people type them.
bool SameLabel(const std::string& a, const char* b) {
    size_t k = 0;
    for (; k < a.size() && b[k] != '\0'; ++k) {
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k]))) {
            return false;
        }
    }
    // Both must end together. Otherwise "od" would match "odd", as the loop stops at the shorter
    // of the two.
    return k == a.size() && b[k] == '\0';
}

// A label as the help writes it: lower case.
std::string Lower(const char* label) {
    std::string text(label);
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A choice by its label in any case: the row's value.
int Choose(const std::string& name, const std::string& value, std::span<const OptionRow> rows) {
    // The names are gathered while searching, so they are complete just when they are needed:
    // after every row has failed to match.
    std::string labels;
    for (const OptionRow& row : rows) {
        if (SameLabel(value, row.label)) {
            return row.value;
        }
        labels += std::string(labels.empty() ? "" : ", ") + Lower(row.label);
    }
    // For example: --mode 'upload' is not one of download, serial, erase.
    throw OptionRefused(name + " '" + value + "' is not one of " + labels);
}

// --mode is chosen like the line's settings, by its label in any case.
const OptionRow kModes[] = {
    {0, "download", static_cast<int>(CliMode::Download)},
    {1, "serial", static_cast<int>(CliMode::Serial)},
    {2, "erase", static_cast<int>(CliMode::Erase)},
};

std::string CheckedPath(const std::string& name, const std::string& value) {
    if (value.empty()) {
        throw OptionRefused(name + " needs a path");
    }
    // One place of kPathSize stays reserved, so the longest path accepted is kPathSize - 1
    // characters, the figure the message gives.
    if (value.size() >= CStbLink::kPathSize) {
        throw OptionRefused(name + " path is " + std::to_string(value.size()) +
                            " characters long; at most " + std::to_string(CStbLink::kPathSize - 1) +
                            " fit");
    }
    return value;
}

// A path, or a database URI, which may be longer than a path.
std::string PathOrDatabase(const std::string& name, const std::string& value) {
    // A database URI skips both checks of CheckedPath, the one for empty text and the one for
    // length.
    return IsDatabaseLedger(value) ? value : CheckedPath(name, value);
}

// The words of list on lines of at most width characters.
std::string WrapList(const std::string& list, size_t width) {
    std::string text;
    // lineStart and start are positions in list, not in text. One separator is written for each
    // space read, so distances in list equal lengths on the output line.
    size_t lineStart = 0;
    size_t start = 0;
    while (start < list.size()) {
        // After the last word find returns npos, which min cuts back to the end of the list.
        size_t end = std::min(list.find(' ', start), list.size());
        // The first test keeps a line's first word on it even when the word alone is too wide.
        // With width 7, "300 600 1200" breaks before 1200: 600 ends at 7, which still fits, and
        // 1200 would end at 12.
        if (start > lineStart && end - lineStart > width) {
            text += "\n";
            lineStart = start;
        } else if (start > lineStart) {
            text += " ";
        }
        text += list.substr(start, end - start);
        // Steps over the space. After the last word this is one past the end, which ends the loop.
        start = end + 1;
    }
    return text;
}

// Every option of dvkova-cli: how it is written, what it does, what --help says.
std::vector<OptionSpec> CliTable(CliOptions* o, bool* listPorts) {
    // These three helpers make setters that copy the name and the target pointer, so they stay
    // valid after the helper returns. The object behind the pointer must outlive the table.
    auto path = [](const char* name, std::string* into) {
        return [=](const std::string& v) { *into = CheckedPath(name, v); };
    };
    // The target is an optional, so a setting that was not given stays empty and can be told from
    // one that was chosen.
    auto choice = [](const char* name, std::span<const OptionRow> rows, std::optional<int>* into) {
        return [=](const std::string& v) { *into = Choose(name, v, rows); };
    };
    // The text argument is there only to fit the common setter signature; a flag has no value to
    // look at.
    auto set = [](bool* flag) { return [=](const std::string&) { *flag = true; }; };
    return {
        {"-p,--port", "NAME",
         "COM1, COM2, ... or a device path such as /dev/ttyUSB0\n"
         "(default: the port of the settings file, else COM1)",
         [o](const std::string& v) { ParsePort(v, o); }},
        {"-s,--speed", "N",
         // The help's text starts in column 22 of 80.
         "line speed in bit/s, one of\n" + WrapList(CliSpeedList(), 80 - 22) +
             "\n(default: the speed of the settings file, else 115200)",
         [o](const std::string& v) { ParseSpeed(v, o); }},
        {"-m,--mode", "MODE",
         "download: serve a loader image (the default);\n"
         "serial: hand out serial numbers from a list;\n"
         "erase: tell the box to erase its key data",
         [o](const std::string& v) {
             // The cast is sound because the values in kModes were themselves made from CliMode.
             o->mode = static_cast<CliMode>(Choose("--mode", v, kModes));
         }},
        {"-f,--file", "PATH",
         "the loader image (download) or the serial-number list\n"
         "(serial)",
         path("--file", &o->file)},
        {"-c,--capture", "PATH",
         "where every received byte goes (default: dvkovadbg.bin in\n"
         "the working directory; emptied once the port is open).\n"
         "While another DVKova writes it, PATH-2, PATH-3, ... is\n"
         "used instead",
         path("--capture", &o->capturePath)},
        {"--report", "PATH",
         "add one line per box served to this CSV file (default:\n"
         "dvkova-report.csv in the working directory): date and\n"
         "time of its start frame, port, mode, image with size and\n"
         "SHA-256, segments asked, bytes served, serial record,\n"
         "how it ended, duration. One that cannot be written is\n"
         "said, and the boxes are served all the same",
         [o](const std::string& v) { o->reportPath = PathOrDatabase("--report", v); }},
        {"--log", "PATH",
         "add a decoded, timestamped line per event on the line\n"
         "(frames, answers, console text, damaged frames,\n"
         "recoveries, purges, port events) to this file",
         path("--log", &o->logPath)},
        {"--ledger", "PATH",
         "the serial-number ledger: every record ever issued on\n"
         "this station, never issued again from any list (default:\n"
         "/var/lib/dvkova/issued.ledger where the package made\n"
         "it, else issued.ledger in $XDG_DATA_HOME/dvkova or\n"
         "~/.local/share/dvkova). A postgresql://USER@HOST/DB URI\n"
         "keeps it in a database that several stations share\n"
         "(--report may name one too)",
         [o](const std::string& v) { o->ledger = PathOrDatabase("--ledger", v); }},
        {"--databits", "N", "5, 6, 7 or 8", choice("--databits", DataBitsOptions, &o->dataBits)},
        {"--parity", "P", "none, odd or even", choice("--parity", ParityOptions, &o->parity)},
        {"--stopbits", "N", "1, 1.5 (with 5 data bits only) or 2",
         choice("--stopbits", StopBitsOptions, &o->stopBits)},
        {"--flow", "F",
         "none, xon/xoff or hardware (RTS/CTS); xon/xoff is kept\n"
         "but never applied: the box's frames carry 0x11, 0x13",
         choice("--flow", FlowOptions, &o->flow)},
        {"--reconnect", "",
         "when the device goes away (an unplugged adapter), wait\n"
         "for it and open it again with the same settings, instead\n"
         "of ending; the capture file goes on",
         set(&o->reconnect)},
        {"--raw", "",
         "pass the box's escape and C1 control bytes to a terminal\n"
         "as they are (by default a terminal shows them as ^[ and\n"
         "\\x9b, so the box cannot steer it); output to a file or\n"
         "pipe is always byte for byte",
         set(&o->raw)},
        {"--keys", "",
         "send the keys typed on this terminal to the box's console\n"
         "(Enter as CR, Backspace as BS, Ctrl-C as 0x03); Ctrl-]\n"
         "ends the run. Needs a terminal on standard input",
         set(&o->keys)},
        {"--list-ports", "",
         "list the serial devices present and what COM1 and COM2\n"
         "name, then exit",
         set(listPorts)},
        {"-h,--help", "", "show this text and exit", EndsReading(OptionsEnd::Help)},
        {"-V,--version", "", "show the version and exit", EndsReading(OptionsEnd::Version)},
    };
}

const OptionWording kWording = {
    [](const std::string& arg) {
        // A lone "-" and an empty argument are not options, so they are reported as unexpected
        // arguments.
        return arg.size() > 1 && arg[0] == '-' ? "unknown option '" + arg + "'"
                                               : "unexpected argument '" + arg + "'";
    },
};

} // namespace

// Writes *error only when it returns Bad. The setters work directly on *options, so after a
// refusal it may already hold the values read before the bad one and should not be used.
CliAction ParseCliOptions(const std::vector<std::string>& args, CliOptions* options,
                          std::string* error) {
    // Kept outside CliOptions because it decides what to do, not how to run. It is consulted only
    // after the whole command line has been read without a refusal.
    bool listPorts = false;
    try {
        // Help and version leave at once, so they win over --list-ports given on the same line.
        switch (ReadOptions(CliTable(options, &listPorts), kWording, args)) {
        case OptionsEnd::Help:
            return CliAction::Help;
        case OptionsEnd::Version:
            return CliAction::Version;
        case OptionsEnd::Run:
            break;
        }
    } catch (const OptionRefused& refused) {
        *error = refused.what();
        return CliAction::Bad;
    }
    return listPorts ? CliAction::ListPorts : CliAction::Run;
}

// The speeds in table order, parted by single spaces. WrapList breaks the help text at those
// spaces, so another separator here would stop the wrapping.
std::string CliSpeedList() {
    std::string list;
    for (const OptionRow& row : BaudOptions) {
        list += (list.empty() ? "" : " ") + std::to_string(row.value);
    }
    return list;
}

std::string CliVersion() {
    // The two literals are joined at compile time, so DVKOVA_VERSION has to be defined as a quoted
    // string.
    return "dvkova-cli " DVKOVA_VERSION;
}

std::string CliUsage() {
    // CliTable needs targets for its setters even when only the texts are wanted. These locals
    // live until the whole help string has been built.
    CliOptions unused;
    bool unusedFlag = false;
    return "Usage: dvkova-cli [-p NAME] [-s N] [-m MODE] [-f PATH] [-c PATH]\n"
           "                  [--report PATH] [--log PATH] [--ledger PATH|URI]\n"
           "                  [--databits N] [--parity P]\n"
           "                  [--stopbits N] [--flow F] [--reconnect] [--raw] [--keys]\n"
           "   or: dvkova-cli --list-ports | --help | --version\n"
           "Serves one set-top box on a serial line without a window: prints what the box\n"
           "prints, answers its boot loader or hands out serial numbers, and writes every\n"
           "byte received to a capture file.\n"
           "\n" +
           ListOptions(CliTable(&unused, &unusedFlag), true) + "\n" + ComNamingHelp() +
           "The line settings\n"
           "not given as options come from the settings file (LCom.cfg) the window program\n"
           "writes; without one: 115200 bit/s, 8 data bits, no parity, 1 stop bit, no flow\n"
           "control. Each option may be given once.\n"
           "\n"
           "When the box needs a file that cannot be used, dvkova-cli asks for a path if\n"
           "standard input is a terminal; otherwise it says why and stops.\n" +
           StopHelp() +
           "\n"
           "Exit status: 0 stopped by a signal; 1 the port could not be opened, went away\n"
           "(without --reconnect), or the capture file could not be created; 2 bad\n"
           "options, or no usable file (a capture path that is the image, the list, the\n"
           "port or the settings file, a symbolic link, or no regular file is refused\n"
           "before anything is emptied; so is a log that cannot be written, and a\n"
           "capture, report, log, image or list that is the ledger), or a ledger\n"
           "database whose URI is bad or that refuses the login. A report\n"
           "that cannot be written is said, and the box is served all the same. 3 the\n"
           "capture file lost bytes it could not write (a full disk); the last line on\n"
           "standard error says how many.\n";
}
