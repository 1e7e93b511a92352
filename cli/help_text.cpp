/*
 * Builds the help text as plain strings. The overview puts each registry row that has a name
 * beside its summary, then adds fixed entries and notes. A command's page turns each synopsis line
 * into a usage line and adds its option table and notes. Both end with the exit-status list, which
 * keeps the order of kExitStatuses and shows only the statuses a caller passes. Two layout helpers
 * do the alignment: one sets a text beside a heading, the other wraps a text at spaces.
 */
#include "cli/help_text.hpp"

#include "kernel/kernel_abi.hpp"

#include <algorithm>

namespace raymeter {

namespace {

// The overview's command list: the summaries from this column.
constexpr std::size_t kSummaryColumn = 22;
// Exit statuses: the meaning from this column, the text wrapped before this width.
constexpr std::size_t kMeaningColumn = 7;
constexpr std::size_t kWidth = 80;

const std::string kWhat =
    "raymeter measures how many rays per second an OpenCL device (a GPU or a CPU)\n"
    "path-traces.\n";

// Each line of `text` (split by '\n') after `first`, the later lines indented to `column`.
std::string besides(std::string first, std::string_view text, std::size_t column) {
    std::string out = std::move(first);
    // A heading shorter than the column is padded to it; a longer one, e.g. 23 characters against
    // a column of 22, sends the text to the next line, indented to the column.
    if (out.size() < column) {
        out.append(column - out.size(), ' ');
    } else {
        out.append("\n").append(column, ' ');
    }
    for (const char c : text) {
        out.push_back(c);
        // Each newline in the text is followed by the indent, so a two-line summary keeps both
        // lines at the column.
        if (c == '\n') {
            out.append(column, ' ');
        }
    }
    return out + "\n";
}

// `text` wrapped at spaces into lines shorter than kWidth once indented to `column`.
std::string wrapped(std::string_view text, std::size_t column) {
    std::string out;
    std::size_t lineLength = column;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        // A word starts a new line when the line plus a space and the word would reach kWidth:
        // with column 7 and a line at 70, a 9-letter word gives 80 and moves down. The first word
        // is never moved, however long.
        if (!out.empty() && lineLength + 1 + word.size() >= kWidth) {
            out.append("\n").append(column, ' ');
            lineLength = column;
        } else if (!out.empty()) {
            out.push_back(' ');
            ++lineLength;
        }
        out.append(word);
        lineLength += word.size();
        start = end + 1;
    }
    return out;
}

// The statuses in the table's order, each with its own meaning or else the table's.
std::string exitStatuses(const std::vector<ExitStatusMeaning>& statuses) {
    std::string out = "Exit status:\n";
    // Walking the table rather than `statuses` keeps the table's order whatever order the caller
    // lists them in, and prints no status that the table lacks.
    for (const ExitStatusMeaning& status : kExitStatuses) {
        const auto own = std::find_if(statuses.begin(), statuses.end(),
                                      [&](const auto& s) { return s.status == status.status; });
        if (own == statuses.end()) {
            continue;
        }
        std::string head = "  " + std::to_string(status.status);
        // Pads e.g. "  2" to seven characters so each meaning starts at kMeaningColumn, the same
        // column that wrapped lines are indented to.
        head.append(kMeaningColumn - head.size(), ' ');
        const std::string_view meaning = own->meaning.empty() ? status.meaning : own->meaning;
        out += head + wrapped(meaning, kMeaningColumn) + "\n";
    }
    return out;
}

} // namespace

std::string HelpText::overview() {
    std::string out = kWhat + "\n";
    out += "Usage: raymeter [--device SEL]\n"
           "       raymeter COMMAND [OPTIONS]\n"
           "\n"
           "Without a command it opens the benchmark window, on the default device or the\n"
           "one --device SEL names. Scores are in millions of rays per second (Mrays/s):\n" +
           KernelAbi::whatARayIs() + ".\n\nCommands:\n";
    for (const CommandRegistry::Row& row : CommandRegistry::rows()) {
        // Rows with an empty name, such as the program's own row, are left out of the command
        // list.
        if (!row.name.empty()) {
            out += besides("  " + row.heading, row.summary, kSummaryColumn);
        }
    }
    out += besides("  help [COMMAND]", "show this text, or a command's synopsis and options",
                   kSummaryColumn);
    out += besides("  -h, --help", "show this text", kSummaryColumn);
    out += besides("  --version", "print the version", kSummaryColumn);
    out += "\n"
           "'raymeter help COMMAND' or 'raymeter COMMAND --help' lists a command's options.\n"
           "Options also take the form --name=value.\n"
           "\n"
           "Output files are written once the work is done: a regular file is replaced at\n"
           "once (keeping its mode), a device or FIFO is written, never replaced. A\n"
           "terminating signal (SIGTERM, SIGHUP, SIGQUIT, ...) ends the program by that\n"
           "signal (status 128 + its number in a shell) and leaves no file behind; a signal\n"
           "ignored at the start (nohup) stays ignored.\n"
           "\n";
    // Passing the whole table gives every status with the table's own meaning, since each entry
    // finds itself as its own match.
    return out + exitStatuses({std::begin(kExitStatuses), std::end(kExitStatuses)});
}

std::string HelpText::command(const CommandRegistry::Row& row) {
    const std::string name = row.name.empty() ? "raymeter" : "raymeter " + row.name;
    std::string out = name + ": " + row.purpose + "\n\n";
    // Each line of the synopsis on a usage line of its own: "Usage: raymeter A", then
    // "       raymeter B".
    out.append("Usage: raymeter ");
    for (const char c : row.synopsis) {
        if (c == '\n') {
            out.append("\n       raymeter ");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\n');
    if (!row.options.rows().empty()) {
        out += "\nOptions (also as --name=value):\n" + row.options.help();
    }
    if (!row.notes.empty()) {
        out += "\n" + row.notes;
    }
    return out + "\n" + exitStatuses(row.statuses);
}

} // namespace raymeter
