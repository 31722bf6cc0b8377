#include "OptionTable.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace {

// Thrown through CLI11 by an option that ends the reading.
struct Ended {
    OptionsEnd end;
};

// The name a message gives an option: "--port" for "-p,--port".
std::string NameOf(const OptionSpec& row) {
    return row.names.substr(row.names.find(',') + 1);
}

// CLI11 reads "--file=" as "--file" and takes the next argument for its value;
// here it names an empty value, as it always has.
std::vector<std::string> SplitEmptyValues(const CLI::App& app,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> split;
    for (const std::string& arg : args) {
        const bool empty = arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=';
        const std::string name = arg.substr(0, arg.size() - 1);
        const CLI::Option* option = empty ? app.get_option_no_throw(name) : nullptr;
        if (option != nullptr && option->get_expected_max() > 0) {
            split.push_back(name);
            split.emplace_back();
        } else {
            split.push_back(arg);
        }
    }
    return split;
}

class Reading {
public:
    Reading(const std::vector<OptionSpec>& table, const OptionWording& wording,
            const std::vector<std::string>& args);
    OptionsEnd Run();

private:
    void Take(const OptionSpec& row, const CLI::results_t& values);
    void SayFirstStray() const;
    void Count(const std::string& name);
    // The argument CLI11 took last: it takes them from the back of pending_.
    // Right for a switch, whose callback runs before CLI11 puts back the
    // letters after it ("-Vv"), which Take refuses before it could.
    const std::string& Taken() const { return args_[args_.size() - pending_.size() - 1]; }

    const OptionWording& wording_;
    CLI::App app_;
    std::vector<std::string> args_;
    std::vector<std::string> pending_;
    std::vector<std::string> seen_; // the names of the options given so far
};

Reading::Reading(const std::vector<OptionSpec>& table, const OptionWording& wording,
                 const std::vector<std::string>& args)
    : wording_(wording) {
    app_.set_help_flag(); // --help is a row of the table like any other
    app_.allow_windows_style_options(false);
    app_.allow_extras(); // strays are said in their turn, by SayFirstStray
    for (const OptionSpec& row : table) {
        if (row.names.empty()) {
            continue; // a heading
        }
        CLI::callback_t take = [this, &row](const CLI::results_t& values) {
            Take(row, values);
            return true;
        };
        app_.add_option(row.names, take, row.help)
            ->expected(row.valueName.empty() ? 0 : 1)
            ->trigger_on_parse();
    }
    args_ = SplitEmptyValues(app_, args);
    pending_.assign(args_.rbegin(), args_.rend());
}

void Reading::SayFirstStray() const {
    const std::vector<std::string> strays = app_.remaining();
    if (!strays.empty()) {
        throw OptionRefused(wording_.stray(strays.front()));
    }
}

void Reading::Count(const std::string& name) {
    if (wording_.once && std::find(seen_.begin(), seen_.end(), name) != seen_.end()) {
        throw OptionRefused(name + " is given twice");
    }
    seen_.push_back(name);
}

void Reading::Take(const OptionSpec& row, const CLI::results_t& values) {
    SayFirstStray();
    const std::string name = NameOf(row);
    if (row.valueName.empty()) {
        // CLI11 reads "-Vv" as -V -v: here a letter that takes no value stands alone.
        const std::string& arg = Taken();
        if (arg.rfind("--", 0) != 0 && arg.size() > 2) {
            throw OptionRefused(wording_.stray(arg));
        }
    }
    Count(name);
    if (row.valueName.empty() && Taken().find('=') != std::string::npos) {
        throw OptionRefused(name + " takes no value");
    }
    row.apply(values.empty() || row.valueName.empty() ? std::string() : values.front());
}

OptionsEnd Reading::Run() {
    try {
        app_.parse(pending_);
    } catch (const Ended& ended) {
        return ended.end;
    } catch (const CLI::ArgumentMismatch& error) {
        // The arguments ran out before the last option's value.
        SayFirstStray();
        const CLI::Option* option =
            args_.empty() ? nullptr : app_.get_option_no_throw(args_.back());
        if (option == nullptr || option->get_lnames().empty()) {
            throw OptionRefused(error.what());
        }
        const std::string name = "--" + option->get_lnames().front();
        Count(name);
        throw OptionRefused(name + " needs a value");
    } catch (const CLI::ParseError& error) {
        throw OptionRefused(error.what()); // none of the table's options leads here
    }
    SayFirstStray();
    return OptionsEnd::Run;
}

// "  -p, --port NAME" or "      --report PATH": the left column of the help.
std::string Forms(const OptionSpec& row, bool alignLong) {
    const size_t comma = row.names.find(',');
    std::string forms = comma != std::string::npos
                            ? "  " + row.names.substr(0, comma) + ", " + row.names.substr(comma + 1)
                        : alignLong ? "      " + row.names
                                    : "  " + row.names;
    return row.valueName.empty() ? forms : forms + " " + row.valueName;
}

} // namespace

OptionSpec Heading(const std::string& title) {
    return {"", "", title, {}};
}

std::function<void(const std::string&)> EndsReading(OptionsEnd end) {
    return [end](const std::string&) { throw Ended{end}; };
}

OptionsEnd ReadOptions(const std::vector<OptionSpec>& table, const OptionWording& wording,
                       const std::vector<std::string>& args) {
    return Reading(table, wording, args).Run();
}

std::string ListOptions(const std::vector<OptionSpec>& table, bool alignLong) {
    constexpr size_t kColumn = 22;
    std::string text;
    for (const OptionSpec& row : table) {
        if (row.names.empty()) {
            text += row.help + "\n";
            continue;
        }
        std::string forms = Forms(row, alignLong);
        text += forms.size() < kColumn ? forms + std::string(kColumn - forms.size(), ' ')
                                       : forms + "\n" + std::string(kColumn, ' ');
        for (char c : row.help) {
            text += c == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, c);
        }
        text += "\n";
    }
    return text;
}
