#pragma once
// The command line of dvkova-cli. Parsing is a pure function over the
// arguments; every value is checked before anything is opened.

#include <optional>
#include <string>
#include <vector>

enum class CliMode { Download, Serial, Erase };

struct CliOptions {
    // --port: a COM number (1 for COM1) or a device path; neither given means
    // the port of the settings file.
    unsigned comNumber = 0;
    std::string devicePath;
    // --speed in bit/s; 0 means the speed of the settings file.
    int speed = 0;
    CliMode mode = CliMode::Download;
    std::string file;                             // --file: loader image or serial-number list
    std::string capturePath = "dvkovadbg.bin";    // --capture
    std::string reportPath = "dvkova-report.csv"; // --report: one line per box served
    std::string logPath;                           // --log: the decoded protocol log; "" none
    // --ledger: the serial-number ledger, a file or a "postgresql://" URI;
    // "" the station's default.
    std::string ledger;
    // --databits, --parity, --stopbits, --flow, as the port takes them (the
    // value column of the settings' option tables); unset means the settings file's.
    std::optional<int> dataBits;
    std::optional<int> parity;
    std::optional<int> stopBits;
    std::optional<int> flow;
    // --reconnect: a device that goes away is waited for and opened again,
    // instead of ending the run with status 1.
    bool reconnect = false;
    // --raw: the STB's escape and C1 control bytes go to a terminal as they
    // are, instead of shown escaped.
    bool raw = false;
    // --keys: keys typed on the terminal (standard input) go to the STB.
    bool keys = false;
};

enum class CliAction { Run, Help, Version, ListPorts, Bad };

// Parses the arguments after the program name. Bad sets *error to one line
// saying what is wrong; the other results leave it alone. --help and
// --version end the parse where they stand; an option given twice is refused.
CliAction ParseCliOptions(const std::vector<std::string>& args, CliOptions* options,
                          std::string* error);

// The text of --help.
std::string CliUsage();

// "dvkova-cli 1.0"
std::string CliVersion();

// The speeds --speed accepts, as the settings offer them: "110 300 ... 256000".
std::string CliSpeedList();
