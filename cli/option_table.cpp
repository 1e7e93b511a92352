/*
 * Parses one command's arguments against its OptionRow list and renders --help from the same list.
 * parse walks the arguments left to right, taking a value after '=' or from the next argument. It
 * resolves a former name to the option it aliases so that repeats are caught, then hands the value
 * to the row's store; the first problem stops the walk. help merges a row with empty help into the
 * next row's heading and appends each option's former names to it.
 */
#include "cli/option_table.hpp"

#include "cli/usage_error.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <utility>

namespace raymeter {

namespace {

// --help's layout: headings two columns in, help text from the sixteenth column.
constexpr std::size_t kHeadingIndent = 2;
constexpr std::size_t kHelpColumn = 16;

std::string headingOf(const OptionRow& row) {
    return row.takesValue() ? row.name + " " + row.argument : row.name;
}

} // namespace

OptionTable::OptionTable(std::string command, std::vector<OptionRow> rows)
    : command_(std::move(command)), rows_(std::move(rows)) {}

const OptionRow* OptionTable::find(std::string_view name) const {
    const auto row = std::find_if(rows_.begin(), rows_.end(),
                                  [&](const OptionRow& r) { return r.name == name; });
    return row == rows_.end() ? nullptr : &*row;
}

std::optional<std::string> OptionTable::parse(const std::vector<std::string>& args,
                                              std::size_t first, Invocation& invocation) const {
    const std::string hint(UsageError::kHint);
    // E.g. for bench, errors end in " for 'bench'" plus the hint; the window's table has no
    // command name and adds nothing.
    const std::string where = command_.empty() ? "" : " for " + quoted(command_);
    std::vector<std::pair<std::string_view, std::string_view>> seen; // option, name given
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" has size 1, so it is reported as an unexpected argument, not an unknown
        // option.
        if (!arg.starts_with("--")) {
            if (arg.size() > 1 && arg[0] == '-') {
                return "unknown option " + quoted(arg) + where + hint;
            }
            return "unexpected argument " + quoted(arg) + where + hint;
        }
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        // Only the first '=' splits, so "--kernel-options=-DA=1" gives the value "-DA=1";
        // "--output=" counts as a given, empty value.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const OptionRow* row = find(name);
        if (row == nullptr) {
            return "unknown option " + quoted(name) + where + hint;
        }
        if (!row->takesValue() && hasValue) {
            return "option " + quoted(name) + " takes no value";
        }
        if (row->takesValue() && !hasValue) {
            if (i + 1 >= args.size()) {
                return "option " + quoted(name) + " needs a value";
            }
            // A value taken from the next argument is not checked as an option, so "--output
            // --json" stores "--json" as the file name.
            value = args[++i];
        }
        // An option and its former name are one option: given once between them.
        const std::string_view option = row->aliasOf.empty() ? row->name : row->aliasOf;
        const auto earlier = std::find_if(seen.begin(), seen.end(),
                                          [&](const auto& given) { return given.first == option; });
        // E.g. "--rays 4 --samples 8" fails with "option '--samples' (the same as '--rays') given
        // more than once".
        if (earlier != seen.end()) {
            return "option " + quoted(name) +
                   (earlier->second == name ? ""
                                            : " (the same as " + quoted(earlier->second) + ")") +
                   " given more than once";
        }
        seen.emplace_back(option, name);
        // The options parsed before a failing one are already stored in the invocation when the
        // error returns.
        if (auto wrong = row->store(invocation, value)) {
            return "invalid " + row->name + " " + quoted(value) + ": " + *wrong;
        }
    }
    return std::nullopt;
}

std::string OptionTable::help() const {
    const std::string indent(kHelpColumn, ' ');
    std::string out;
    std::string heading;
    for (const OptionRow& row : rows_) {
        if (!row.aliasOf.empty()) {
            continue; // named in its option's heading
        }
        // A heading left over from a row with empty help is still pending here, so both rows share
        // one entry joined by a comma.
        if (!heading.empty()) {
            heading.append(", ");
        }
        heading.append(headingOf(row));
        // An option's former names follow it: "--together SEL,..., --devices".
        for (const OptionRow& alias : rows_) {
            if (alias.aliasOf == row.name) {
                heading.append(", ").append(alias.name);
            }
        }
        if (row.help.empty()) {
            continue;
        }
        out.append(kHeadingIndent, ' ').append(heading);
        // E.g. "--time T" is 8 wide: 2 + 8 < 16, so six spaces pad it to the help column;
        // "--kernel-source FILE" is 20 wide, so its help starts on the next line.
        if (kHeadingIndent + heading.size() < kHelpColumn) {
            out.append(kHelpColumn - kHeadingIndent - heading.size(), ' ');
        } else {
            out.append("\n").append(indent);
        }
        // Each '\n' in the help is followed by the indent, so continuation lines line up under the
        // first.
        for (const char c : row.help) {
            out.push_back(c);
            if (c == '\n') {
                out.append(indent);
            }
        }
        out.push_back('\n');
        heading.clear();
    }
    return out;
}

std::string OptionTable::quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '\'').append(TerminalText::escape(text)).append(1, '\'');
    return out;
}

} // namespace raymeter
