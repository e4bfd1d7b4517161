// A command line read against a table of options, in the usual Unix shape:
// "--name value", "--name=value", "-x value", "-xvalue", clusters ("-qC DIR"),
// "--" before operands. The same table gives the options' part of --help,
// so adding an option is adding a row.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

template <typename Options>
struct OptionRow {
    char shortName;              // '\0' when it has none
    std::string_view longName;   // without the leading "--"
    std::string_view valueName;  // empty for a flag
    std::string_view help;       // lines after the first are indented under it
    // What the option does with its value (empty for a flag); returns a
    // problem, or an empty text.
    std::string (*apply)(Options& options, const std::string& value);
    bool answersAlone = false;  // --help, --version: the rest is not read
};

namespace command_line_detail {

template <typename Options>
const OptionRow<Options>* Find(std::span<const OptionRow<Options>> table, std::string_view longName,
                               char shortName) {
    for (const OptionRow<Options>& row : table) {
        if (longName.empty() ? (row.shortName != '\0' && row.shortName == shortName)
                             : row.longName == longName) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace command_line_detail

// Fills `options` from `args` (without the program's name); each operand goes
// to `operand`. Returns what is wrong, or an empty text. An option that
// answers alone ends the reading there.
template <typename Options>
std::string ParseCommandLine(const std::vector<std::string>& args,
                             std::span<const OptionRow<Options>> table, Options& options,
                             std::string (*operand)(Options& options, const std::string& arg)) {
    using command_line_detail::Find;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const OptionRow<Options>* row = Find(table, std::string_view(name).substr(2), '\0');
            if (!row) return "unknown option '" + name + "'";
            std::optional<std::string> value;
            if (equals != std::string::npos) value = arg.substr(equals + 1);
            if (row->valueName.empty() && value) return "option '" + name + "' takes no value";
            if (!row->valueName.empty() && !value) {
                if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
                value = args[++i];
            }
            if (std::string problem = row->apply(options, value.value_or("")); !problem.empty()) {
                return problem;
            }
            if (row->answersAlone) return {};
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // A cluster of letters; one that takes a value takes the rest of
            // the argument, or the next one.
            for (std::size_t c = 1; c < arg.size(); ++c) {
                const OptionRow<Options>* row = Find(table, {}, arg[c]);
                if (!row) return std::string("unknown option '-") + arg[c] + "'";
                std::string value;
                const bool takesValue = !row->valueName.empty();
                if (takesValue) {
                    if (c + 1 < arg.size()) {
                        value = arg.substr(c + 1);
                    } else if (i + 1 < args.size()) {
                        value = args[++i];
                    } else {
                        return std::string("option '-") + arg[c] + "' needs a value";
                    }
                }
                if (std::string problem = row->apply(options, value); !problem.empty()) {
                    return problem;
                }
                if (row->answersAlone) return {};
                if (takesValue) break;
            }
            continue;
        }
        if (std::string problem = operand(options, arg); !problem.empty()) return problem;
    }
    for (; i < args.size(); ++i) {
        if (std::string problem = operand(options, args[i]); !problem.empty()) return problem;
    }
    return {};
}

// The options' lines of --help: "  -C, --directory DIR" (or "--directory=DIR"
// with `valueSeparator` '='), the help from column `column` on; an option too
// wide for the column has its help on the next line.
template <typename Options>
std::string OptionsHelp(std::span<const OptionRow<Options>> table, std::size_t column,
                        char valueSeparator = ' ') {
    std::string text;
    for (const OptionRow<Options>& row : table) {
        std::string left = "  ";
        left += row.shortName != '\0' ? std::string("-") + row.shortName + ", " : "    ";
        left += "--";
        left += row.longName;
        if (!row.valueName.empty()) {
            left += valueSeparator;
            left += row.valueName;
        }
        if (left.size() + 2 > column) left += "\n";
        left.resize(left.size() > column ? left.size() + column : column, ' ');
        text += left;
        std::string_view help = row.help;
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
            text += help.substr(0, end);
            text += '\n';
            text += std::string(column, ' ');
            help.remove_prefix(end + 1);
        }
        text += help;
        text += '\n';
    }
    return text;
}

}  // namespace platform
