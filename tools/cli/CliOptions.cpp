#include "CliOptions.h"

#include <algorithm>
#include <cctype>

#include "PortList.h"
#include "link/StbLink.h"
#include "settings/LedgerPlace.h"
#include "settings/SettingCfg.h"

namespace {

constexpr unsigned kMaxComNumber = 255; // the port keeps the N of "COMn" in one byte

// Digits only, no sign, no spaces, and at most max; false otherwise.
bool ParseDecimal(const std::string& text, unsigned max, unsigned* value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    unsigned result = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    if (result > max) {
        return false;
    }
    *value = result;
    return true;
}

bool ParsePort(const std::string& value, CliOptions* options, std::string* error) {
    if (value.find('/') != std::string::npos) {
        options->devicePath = value;
        options->comNumber = 0;
        return true;
    }
    unsigned n = 0;
    const bool com = value.size() > 3 &&
                     std::toupper(static_cast<unsigned char>(value[0])) == 'C' &&
                     std::toupper(static_cast<unsigned char>(value[1])) == 'O' &&
                     std::toupper(static_cast<unsigned char>(value[2])) == 'M';
    if (!com || !ParseDecimal(value.substr(3), kMaxComNumber, &n) || n == 0) {
        *error = "--port '" + value + "' is neither COM1 ... COM" + std::to_string(kMaxComNumber) +
                 " nor a device path";
        return false;
    }
    options->comNumber = n;
    options->devicePath.clear();
    return true;
}

bool ParseSpeed(const std::string& value, CliOptions* options, std::string* error) {
    unsigned speed = 0;
    if (ParseDecimal(value, 1000000, &speed)) {
        for (const OptionRow& row : BaudOptions) {
            if (static_cast<unsigned>(row.value) == speed) {
                options->speed = row.value;
                return true;
            }
        }
    }
    *error = "--speed '" + value + "' is not one of the line speeds: " + CliSpeedList();
    return false;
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
    return k == a.size() && b[k] == '\0';
}

bool ParseMode(const std::string& value, CliOptions* options, std::string* error) {
    if (SameLabel(value, "download")) {
        options->mode = CliMode::Download;
    } else if (SameLabel(value, "serial")) {
        options->mode = CliMode::Serial;
    } else if (SameLabel(value, "erase")) {
        options->mode = CliMode::Erase;
    } else {
        *error = "--mode '" + value + "' is not one of download, serial, erase";
        return false;
    }
    return true;
}

bool ParsePath(const std::string& name, const std::string& value, std::string* into,
               std::string* error) {
    if (value.empty()) {
        *error = name + " needs a path";
        return false;
    }
    if (value.size() >= CStbLink::kPathSize) {
        *error = name + " path is " + std::to_string(value.size()) + " characters long; at most " +
                 std::to_string(CStbLink::kPathSize - 1) + " fit";
        return false;
    }
    *into = value;
    return true;
}

// A database URI may be longer than a path.
bool ParseLedger(const std::string& value, CliOptions* options, std::string* error) {
    if (IsDatabaseLedger(value)) {
        options->ledger = value;
        return true;
    }
    return ParsePath("--ledger", value, &options->ledger, error);
}

// A label as the help writes it: lower case.
std::string Lower(const char* label) {
    std::string text(label);
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A choice the settings dialog offers, by its label in any case: the row's value.
template <size_t N>
bool ParseChoice(const std::string& name, const std::string& value, const OptionRow (&rows)[N],
                 std::optional<int>* into, std::string* error) {
    std::string labels;
    for (const OptionRow& row : rows) {
        if (SameLabel(value, row.label)) {
            *into = row.value;
            return true;
        }
        labels += std::string(labels.empty() ? "" : ", ") + Lower(row.label);
    }
    *error = name + " '" + value + "' is not one of " + labels;
    return false;
}

enum class Opt {
    Port,
    Speed,
    Mode,
    File,
    Capture,
    Report,
    Log,
    Ledger,
    DataBits,
    Parity,
    StopBits,
    Flow,
    ListPorts,
    Reconnect,
    Raw,
    Keys,
    Help,
    Version
};

struct OptionName {
    Opt opt;
    const char* name;
    char letter; // the short form, '\0' for none
    bool takesValue;
};

constexpr OptionName kOptions[] = {
    {Opt::Port, "--port", 'p', true},
    {Opt::Speed, "--speed", 's', true},
    {Opt::Mode, "--mode", 'm', true},
    {Opt::File, "--file", 'f', true},
    {Opt::Capture, "--capture", 'c', true},
    {Opt::Report, "--report", '\0', true},
    {Opt::Log, "--log", '\0', true},
    {Opt::Ledger, "--ledger", '\0', true},
    {Opt::DataBits, "--databits", '\0', true},
    {Opt::Parity, "--parity", '\0', true},
    {Opt::StopBits, "--stopbits", '\0', true},
    {Opt::Flow, "--flow", '\0', true},
    {Opt::ListPorts, "--list-ports", '\0', false},
    {Opt::Reconnect, "--reconnect", '\0', false},
    {Opt::Raw, "--raw", '\0', false},
    {Opt::Keys, "--keys", '\0', false},
    {Opt::Help, "--help", 'h', false},
    {Opt::Version, "--version", 'V', false},
};

// The option an argument names, and the value written into it ("--port=COM1",
// "-pCOM1"); nullptr when it names none.
const OptionName* FindOption(const std::string& arg, std::optional<std::string>* attached) {
    if (arg.rfind("--", 0) == 0) {
        const size_t eq = arg.find('=');
        for (const OptionName& option : kOptions) {
            if (arg.compare(0, eq, option.name) == 0) {
                if (eq != std::string::npos) {
                    *attached = arg.substr(eq + 1);
                }
                return &option;
            }
        }
        return nullptr;
    }
    if (arg.size() < 2 || arg[0] != '-') {
        return nullptr;
    }
    for (const OptionName& option : kOptions) {
        if (option.letter == arg[1] && (arg.size() == 2 || option.takesValue)) {
            if (arg.size() > 2) {
                *attached = arg.substr(2);
            }
            return &option;
        }
    }
    return nullptr;
}

// One option that takes a value.
bool ApplyValue(const OptionName& option, const std::string& value, CliOptions* options,
                std::string* error) {
    const std::string name = option.name;
    switch (option.opt) {
    case Opt::Port:
        return ParsePort(value, options, error);
    case Opt::Speed:
        return ParseSpeed(value, options, error);
    case Opt::Mode:
        return ParseMode(value, options, error);
    case Opt::File:
        return ParsePath(name, value, &options->file, error);
    case Opt::Capture:
        return ParsePath(name, value, &options->capturePath, error);
    case Opt::Report:
        if (IsDatabaseLedger(value)) {
            options->reportPath = value; // a database URI may be longer than a path
            return true;
        }
        return ParsePath(name, value, &options->reportPath, error);
    case Opt::Log:
        return ParsePath(name, value, &options->logPath, error);
    case Opt::Ledger:
        return ParseLedger(value, options, error);
    case Opt::DataBits:
        return ParseChoice(name, value, DataBitsOptions, &options->dataBits, error);
    case Opt::Parity:
        return ParseChoice(name, value, ParityOptions, &options->parity, error);
    case Opt::StopBits:
        return ParseChoice(name, value, StopBitsOptions, &options->stopBits, error);
    case Opt::Flow:
        return ParseChoice(name, value, FlowOptions, &options->flow, error);
    default:
        return true;
    }
}

// The words of list on lines of at most width characters, each starting with indent.
std::string WrapList(const std::string& list, const std::string& indent, size_t width) {
    std::string text;
    std::string line = indent;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string word = list.substr(start, end - start);
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            text += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
        start = end + 1;
    }
    return text + line + "\n";
}

} // namespace

CliAction ParseCliOptions(const std::vector<std::string>& args, CliOptions* options,
                          std::string* error) {
    std::vector<Opt> seen;
    bool listPorts = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        const OptionName* option = FindOption(arg, &value);
        if (option == nullptr) {
            *error = arg.size() > 1 && arg[0] == '-' ? "unknown option '" + arg + "'"
                                                     : "unexpected argument '" + arg + "'";
            return CliAction::Bad;
        }
        const std::string name = option->name;
        if (std::find(seen.begin(), seen.end(), option->opt) != seen.end()) {
            *error = name + " is given twice";
            return CliAction::Bad;
        }
        seen.push_back(option->opt);
        if (!option->takesValue) {
            if (value) {
                *error = name + " takes no value";
                return CliAction::Bad;
            }
            if (option->opt == Opt::Help) {
                return CliAction::Help;
            }
            if (option->opt == Opt::Version) {
                return CliAction::Version;
            }
            if (option->opt == Opt::Reconnect) {
                options->reconnect = true;
                continue;
            }
            if (option->opt == Opt::Raw) {
                options->raw = true;
                continue;
            }
            if (option->opt == Opt::Keys) {
                options->keys = true;
                continue;
            }
            listPorts = true;
            continue;
        }
        if (!value) {
            if (i + 1 == args.size()) {
                *error = name + " needs a value";
                return CliAction::Bad;
            }
            value = args[++i];
        }
        if (!ApplyValue(*option, *value, options, error)) {
            return CliAction::Bad;
        }
    }
    return listPorts ? CliAction::ListPorts : CliAction::Run;
}

std::string CliSpeedList() {
    std::string list;
    for (const OptionRow& row : BaudOptions) {
        list += (list.empty() ? "" : " ") + std::to_string(row.value);
    }
    return list;
}

std::string CliVersion() {
    return "dvkova-cli " DVKOVA_VERSION;
}

std::string CliUsage() {
    return "Usage: dvkova-cli [-p NAME] [-s N] [-m MODE] [-f PATH] [-c PATH]\n"
           "                  [--report PATH] [--log PATH] [--ledger PATH|URI]\n"
           "                  [--databits N] [--parity P]\n"
           "                  [--stopbits N] [--flow F] [--reconnect] [--raw] [--keys]\n"
           "   or: dvkova-cli --list-ports | --help | --version\n"
           "Serves one set-top box on a serial line without a window: prints what the box\n"
           "prints, answers its boot loader or hands out serial numbers, and writes every\n"
           "byte received to a capture file.\n"
           "\n"
           "  -p, --port NAME     COM1, COM2, ... or a device path such as /dev/ttyUSB0\n"
           "                      (default: the port of the settings file, else COM1)\n"
           "  -s, --speed N       line speed in bit/s, one of\n" +
           WrapList(CliSpeedList(), "                      ", 80) +
           "                      (default: the speed of the settings file, else 115200)\n"
           "  -m, --mode MODE     download: serve a loader image (the default);\n"
           "                      serial: hand out serial numbers from a list;\n"
           "                      erase: tell the box to erase its key data\n"
           "  -f, --file PATH     the loader image (download) or the serial-number list\n"
           "                      (serial)\n"
           "  -c, --capture PATH  where every received byte goes (default: dvkovadbg.bin in\n"
           "                      the working directory; emptied once the port is open).\n"
           "                      While another DVKova writes it, PATH-2, PATH-3, ... is\n"
           "                      used instead\n"
           "      --report PATH   add one line per box served to this CSV file (default:\n"
           "                      dvkova-report.csv in the working directory): date and\n"
           "                      time of its start frame, port, mode, image with size and\n"
           "                      SHA-256, segments asked, bytes served, serial record,\n"
           "                      how it ended, duration. One that cannot be written is\n"
           "                      said, and the boxes are served all the same\n"
           "      --log PATH      add a decoded, timestamped line per event on the line\n"
           "                      (frames, answers, console text, damaged frames,\n"
           "                      recoveries, purges, port events) to this file\n"
           "      --ledger PATH   the serial-number ledger: every record ever issued on\n"
           "                      this station, never issued again from any list (default:\n"
           "                      /var/lib/dvkova/issued.ledger where the package made\n"
           "                      it, else issued.ledger in $XDG_DATA_HOME/dvkova or\n"
           "                      ~/.local/share/dvkova). A postgresql://USER@HOST/DB URI\n"
           "                      keeps it in a database that several stations share\n"
           "                      (--report may name one too)\n"
           "      --databits N    5, 6, 7 or 8\n"
           "      --parity P      none, odd or even\n"
           "      --stopbits N    1, 1.5 (with 5 data bits only) or 2\n"
           "      --flow F        none, xon/xoff or hardware (RTS/CTS); xon/xoff is kept\n"
           "                      but never applied: the box's frames carry 0x11, 0x13\n"
           "      --reconnect     when the device goes away (an unplugged adapter), wait\n"
           "                      for it and open it again with the same settings, instead\n"
           "                      of ending; the capture file goes on\n"
           "      --raw           pass the box's escape and C1 control bytes to a terminal\n"
           "                      as they are (by default a terminal shows them as ^[ and\n"
           "                      \\x9b, so the box cannot steer it); output to a file or\n"
           "                      pipe is always byte for byte\n"
           "      --keys          send the keys typed on this terminal to the box's console\n"
           "                      (Enter as CR, Backspace as BS, Ctrl-C as 0x03); Ctrl-]\n"
           "                      ends the run. Needs a terminal on standard input\n"
           "      --list-ports    list the serial devices present and what COM1 and COM2\n"
           "                      name, then exit\n"
           "  -h, --help          show this text and exit\n"
           "  -V, --version       show the version and exit\n"
           "\n" +
           ComNamingHelp() +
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
