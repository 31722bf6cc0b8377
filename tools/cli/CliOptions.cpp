#include "CliOptions.h"

#include <cctype>

#include "link/StbLink.h"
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

bool ParseMode(const std::string& value, CliOptions* options, std::string* error) {
    if (value == "download") {
        options->mode = CliMode::Download;
    } else if (value == "serial") {
        options->mode = CliMode::Serial;
    } else if (value == "erase") {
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

// One option that takes a value.
bool ApplyValue(const std::string& name, const std::string& value, CliOptions* options,
                std::string* error) {
    if (name == "--port") {
        return ParsePort(value, options, error);
    }
    if (name == "--speed") {
        return ParseSpeed(value, options, error);
    }
    if (name == "--mode") {
        return ParseMode(value, options, error);
    }
    if (name == "--file") {
        return ParsePath(name, value, &options->file, error);
    }
    return ParsePath(name, value, &options->capturePath, error); // --capture
}

bool TakesValue(const std::string& name) {
    return name == "--port" || name == "--speed" || name == "--mode" || name == "--file" ||
           name == "--capture";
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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            return CliAction::Help;
        }
        if (arg == "--version") {
            return CliAction::Version;
        }
        // "--name=value" or "--name value".
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (!TakesValue(name)) {
            *error = arg.rfind("-", 0) == 0 ? "unknown option '" + arg + "'"
                                            : "unexpected argument '" + arg + "'";
            return CliAction::Bad;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            *error = name + " needs a value";
            return CliAction::Bad;
        }
        if (!ApplyValue(name, value, options, error)) {
            return CliAction::Bad;
        }
    }
    return CliAction::Run;
}

std::string CliSpeedList() {
    std::string list;
    for (const OptionRow& row : BaudOptions) {
        list += (list.empty() ? "" : " ") + std::to_string(row.value);
    }
    return list;
}

std::string CliVersion() {
    return "dvkova-cli 1.0";
}

std::string CliUsage() {
    return "Usage: dvkova-cli [--port NAME] [--speed N] [--mode MODE] [--file PATH]\n"
           "                  [--capture PATH]\n"
           "Serves one set-top box on a serial line without a window: prints what the box\n"
           "prints, answers its boot loader or hands out serial numbers, and writes every\n"
           "byte received to a capture file.\n"
           "\n"
           "  --port NAME     COM1, COM2, ... or a device path such as /dev/ttyUSB0\n"
           "                  (default: the port of the settings file, else COM1)\n"
           "  --speed N       line speed in bit/s, one of\n" +
           WrapList(CliSpeedList(), "                  ", 80) +
           "                  (default: the speed of the settings file, else 115200)\n"
           "  --mode MODE     download: serve a loader image (the default);\n"
           "                  serial: hand out serial numbers from a list;\n"
           "                  erase: tell the box to erase its key data\n"
           "  --file PATH     the loader image (download) or the serial-number list (serial)\n"
           "  --capture PATH  where every received byte goes (default: dvkovadbg.bin in the\n"
           "                  working directory; emptied once the port is open). While\n"
           "                  another DVKova writes it, PATH-2, PATH-3, ... is used instead\n"
           "  --help          show this text and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "COMn is the link comn in the settings directory ($XDG_CONFIG_HOME/dvkova, or\n"
           "~/.config/dvkova) when it exists, otherwise /dev/ttyS<n-1>. Data bits, parity,\n"
           "stop bits and flow control always come from the settings file (LCom.cfg);\n"
           "XOn/XOff is never applied, since the box's binary frames carry 0x11 and 0x13.\n"
           "\n"
           "When the box needs a file that cannot be used, dvkova-cli asks for a path if\n"
           "standard input is a terminal; otherwise it says why and stops.\n"
           "SIGINT (Ctrl-C) or SIGTERM stop it in order.\n"
           "\n"
           "Exit status: 0 stopped by a signal; 1 the port could not be opened, went away,\n"
           "or the capture file could not be created; 2 bad options, or no usable file (a\n"
           "capture path that is the image, the list, the port or the settings file, a\n"
           "symbolic link, or no regular file is refused before anything is emptied).\n";
}
