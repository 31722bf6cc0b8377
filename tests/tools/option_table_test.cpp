// The option table the programs' command lines are read through: the places
// where CLI11 alone would read an argument otherwise than DVKova always has.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OptionTable.h"

namespace {

// Reads args through a small table; the options applied, in order, or the
// mistake said ("Help" when --help ended the reading).
std::string Read(const std::vector<std::string>& args, bool once = true) {
    std::string applied;
    auto log = [&applied](const char* name) {
        return [&applied, name](const std::string& v) { applied += std::string(name) + v + ";"; };
    };
    const std::vector<OptionSpec> table = {
        Heading("Line:"),
        {"-p,--port", "NAME", "the port",
         [&applied](const std::string& v) {
             if (v == "bad") {
                 throw OptionRefused("--port 'bad' is refused");
             }
             applied += "port=" + v + ";";
         }},
        {"--log", "PATH", "the log", log("log=")},
        {"--raw", "", "raw", log("raw")},
        {"-h,--help", "", "help", EndsReading(OptionsEnd::Help)},
    };
    const OptionWording wording = {[](const std::string& arg) { return "stray " + arg; }, once};
    try {
        return ReadOptions(table, wording, args) == OptionsEnd::Help ? applied + "Help" : applied;
    } catch (const OptionRefused& refused) {
        return applied + refused.what();
    }
}

TEST(OptionTable, ReadsArgumentsAsThePrograms) {
    const struct {
        std::vector<std::string> args;
        std::string read;
    } cases[] = {
        {{"-pA", "--log=b", "--raw"}, "port=A;log=b;raw;"},
        {{"--port", "-h"}, "port=-h;"}, // a value may start with a dash
        // "--log=" names an empty value; it does not take the next argument.
        {{"--log=", "--raw"}, "log=;raw;"},
        {{"--port="}, "port=;"},
        // Of two mistakes, the first one given is said.
        {{"--frob", "--port", "bad"}, "stray --frob"},
        {{"--port", "bad", "--frob"}, "--port 'bad' is refused"},
        {{"--raw", "--frob", "--port"}, "raw;stray --frob"},
        // A switch stands alone: no value, no letters after it.
        {{"--raw=1"}, "--raw takes no value"},
        {{"--raw="}, "--raw takes no value"},
        {{"-hp"}, "stray -hp"},
        {{"--port"}, "--port needs a value"},
        {{"-pA", "-p"}, "port=A;--port is given twice"},
        {{"--raw", "--raw"}, "raw;--raw is given twice"},
        // --help ends the reading where it stands; what came before it counts.
        {{"--port", "A", "--help", "--frob"}, "port=A;Help"},
        {{"--frob", "--help"}, "stray --frob"},
        // "--" and a slash are arguments like any other, not CLI11's own forms.
        {{"--", "--raw"}, "stray --"},
        {{"/raw"}, "stray /raw"},
        {{"Line:"}, "stray Line:"}, // a heading is no option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(Read(c.args), c.read);
    }
    // A program that lets an option be given again takes the last value.
    EXPECT_EQ(Read({"-pA", "--port=B", "--raw", "--raw"}, false), "port=A;port=B;raw;raw;");
    EXPECT_EQ(Read({"-pA", "-p"}, false), "port=A;--port needs a value");
}

TEST(OptionTable, ListsEveryOptionUnderItsHeading) {
    const std::vector<OptionSpec> table = {
        Heading("Line:"),
        {"-p,--port", "NAME", "the port\n(default COM1)", {}},
        {"--log", "PATH", "the log", {}},
        {"--a-very-long-option", "VALUE", "its text", {}},
    };
    EXPECT_EQ(ListOptions(table, true), "Line:\n"
                                        "  -p, --port NAME     the port\n"
                                        "                      (default COM1)\n"
                                        "      --log PATH      the log\n"
                                        "      --a-very-long-option VALUE\n"
                                        "                      its text\n");
    EXPECT_EQ(ListOptions({table[2]}, false), "  --log PATH          the log\n");
}

} // namespace
