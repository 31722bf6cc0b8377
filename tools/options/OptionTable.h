#pragma once
// A program's command line stated as a table and read by CLI11, the way
// DVKova's programs have always read theirs: "--name value", "--name=value"
// and "-xvalue"; a switch stands alone ("-Vv" and "--keys=yes" are mistakes);
// an option that ends the reading (--help, --version) ends it where it
// stands; and of several mistakes the first one given is the one said.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

enum class OptionsEnd { Run, Help, Version };

// One option: how it is written, what --help says of it, what it does. A row
// without names is a heading in the help (Heading).
struct OptionSpec {
    std::string names;     // "-p,--port" or "--reconnect"
    std::string valueName; // "NAME" for an option that takes a value; "" for a switch
    std::string help;      // its lines after the first are indented under the first
    // Takes the value ("" for a switch); throws OptionRefused to refuse it.
    std::function<void(const std::string& value)> apply;
};

// A line of its own in the help ("Line:") above the rows that follow it.
OptionSpec Heading(const std::string& title);

// The apply of --help and --version: the reading stops there with end.
std::function<void(const std::string&)> EndsReading(OptionsEnd end);

// A mistake on the command line, said in one line.
struct OptionRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What differs between the programs' wording of a mistake.
struct OptionWording {
    // An argument that no option takes: "unknown option '--frob'".
    std::function<std::string(const std::string& arg)> stray;
    // An option given twice is refused ("--port is given twice"); else the last counts.
    bool once = true;
};

// Reads the arguments after the program's name through the table, calling
// each option's apply in the order given. Throws OptionRefused for the first
// mistake: a stray argument, a missing value ("--port needs a value"), a value
// on a switch ("--keys takes no value"), a repeat, or what apply refuses.
OptionsEnd ReadOptions(const std::vector<OptionSpec>& table, const OptionWording& wording,
                       const std::vector<std::string>& args);

// The table as --help lists it: "  -p, --port NAME" and its help from column
// 22 on, and the headings between them. Long names line up after the short
// ones when alignLong is set ("      --report PATH").
std::string ListOptions(const std::vector<OptionSpec>& table, bool alignLong);
