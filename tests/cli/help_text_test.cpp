// --help: the overview and each command's own help, made from the registry's rows.
#include "cli/command_line.hpp"
#include "cli/help_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace raymeter {
namespace {

// The option names a help text lists ("--name" at the head of an option line).
std::set<std::string> optionsListed(const std::string& help) {
    // Each name is kept once, and the set's order does not matter when it is compared with the
    // registry's names.
    std::set<std::string> names;
    // Without a multiline flag, ^ anchors at the start of the string, so only a line that opens
    // with exactly two spaces and then "--" counts; for example "  --seconds N" gives "--seconds",
    // while a description line indented further, or one that only mentions an option mid-text,
    // gives nothing.
    const std::regex head(R"(^  (--[a-z-]+)(?:[ ,]|$))");
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        // A heading may name two options ("--kernel-options "OPTS", --kernel-source FILE").
        for (std::smatch match; std::regex_search(line, match, head);) {
            names.insert(match[1]);
            const auto comma = line.find(", --");
            line = comma == std::string::npos ? "" : "  " + line.substr(comma + 2);
        }
    }
    return names;
}

// Counts newline characters, so a last line without a trailing '\n' is not counted.
std::size_t lineCount(const std::string& text) {
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

TEST(HelpText, EachCommandListsItsOwnOptionsAndExitStatusesOnly) {
    for (const CommandRegistry::Row& row : CommandRegistry::rows()) {
        const std::string help = HelpText::command(row);
        std::set<std::string> expected;
        for (const OptionRow& option : row.options.rows()) {
            expected.insert(option.name);
        }
        EXPECT_EQ(optionsListed(help), expected) << help;
        // A synopsis may run over several lines; only its first line has to appear after "Usage:
        // raymeter ".
        const std::string synopsis = row.synopsis.substr(0, row.synopsis.find('\n'));
        EXPECT_NE(help.find("Usage: raymeter " + synopsis + "\n"), std::string::npos) << help;
        // Each known status must appear in the help exactly when the row lists it.
        for (const ExitStatusMeaning& status : kExitStatuses) {
            const bool listed =
                std::any_of(row.statuses.begin(), row.statuses.end(),
                            [&](const ExitStatusMeaning& s) { return s.status == status.status; });
            // The status must sit at the start of a line after two spaces, so the same digit
            // appearing elsewhere in the text does not count as listing it.
            const std::string line = "\n  " + std::to_string(status.status) + " ";
            EXPECT_EQ(help.find(line) != std::string::npos, listed)
                << "'" << row.name << "', status " << status.status << ":\n"
                << help;
        }
        // Wording that belongs to other help texts must not leak into a command's own help.
        for (const char* other : {"work-group size", "Commands:"}) {
            EXPECT_EQ(help.find(other), std::string::npos) << help;
        }
        std::istringstream in(help);
        for (std::string line; std::getline(in, line);) {
            EXPECT_LT(line.size(), 80u) << line;
        }
    }
    // Bench has the most options, so its help is also held under 45 lines, and it must not mention
    // --output.
    const std::string bench = HelpText::command(*CommandRegistry::find("bench"));
    EXPECT_LT(lineCount(bench), 45u) << bench;
    EXPECT_EQ(bench.find("--output"), std::string::npos);
}

TEST(HelpText, TheOverviewNamesWhatItMeasuresEveryCommandAndEveryExitStatus) {
    const std::string overview = CommandLine::usage();
    const std::string first = overview.substr(0, overview.find('\n'));
    EXPECT_NE(first.find("rays per second"), std::string::npos) << first;
    EXPECT_NE(first.find("OpenCL device"), std::string::npos) << first; // a GPU or a CPU
    EXPECT_EQ(first.find("GPU path-tracing"), std::string::npos) << first;
    for (const CommandRegistry::Row& row : CommandRegistry::rows()) {
        // Rows with an empty name are skipped, since the overview has no command word to look for.
        if (!row.name.empty()) {
            EXPECT_NE(overview.find("\n  " + row.name), std::string::npos) << row.name;
        }
    }
    for (const ExitStatusMeaning& status : kExitStatuses) {
        EXPECT_NE(overview.find("\n  " + std::to_string(status.status) + " "), std::string::npos)
            << status.status;
    }
    // Per-command options belong only to each command's own help.
    EXPECT_EQ(overview.find("--seconds"), std::string::npos) << overview; // bench's own
}

// All three forms must parse to the same request: help for "bench".
TEST(HelpText, HelpIsAskedForInThreeWays) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"help", "bench"}, {"bench", "--help"}, {"bench", "--seconds", "5", "-h"}}) {
        const auto parsed = CommandLine::parse(args);
        ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << args.back();
        EXPECT_EQ(std::get<Invocation>(parsed), Invocation(HelpOptions{"bench"}));
    }
    // A bare "help" asks for the overview, which is HelpOptions with no command.
    EXPECT_EQ(std::get<Invocation>(CommandLine::parse({"help"})), Invocation(HelpOptions{}));
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"help", "nosuch"}, "unknown command 'nosuch' (try 'raymeter --help')"},
             {{"help", "bench", "x"},
              "'help' takes one command, got 'x' after 'bench' (try 'raymeter --help')"},
         }) {
        const auto parsed = CommandLine::parse(args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << args.back();
        EXPECT_EQ(std::get<UsageError>(parsed).message, message);
    }
}

} // namespace
} // namespace raymeter

namespace raymeter {
namespace {

// The man page's EXIT STATUS section names the statuses of the table, and signals' 128+N.
TEST(HelpText, TheManPageListsEveryExitStatus) {
    std::ifstream page(std::string(RAYMETER_SOURCE_DIR) + "/dist/raymeter.1");
    ASSERT_TRUE(page.good());
    std::set<std::string> listed;
    bool inSection = false;
    bool head = false;
    // ".SH" starts a section, and only "EXIT STATUS" counts. A ".TP" marks the next line as a tag,
    // and a ".B " on it is dropped, so ".TP", ".B 2" yields "2".
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH ")) {
            inSection = line == ".SH EXIT STATUS";
        } else if (inSection && line == ".TP") {
            head = true;
        } else if (inSection && head) {
            head = false;
            listed.insert(line.starts_with(".B ") ? line.substr(3) : line);
        }
    }
    // Besides the table's statuses, the page must list the 128+N form that runs ended by a signal
    // exit with.
    std::set<std::string> expected{"128+N"};
    for (const ExitStatusMeaning& status : kExitStatuses) {
        expected.insert(std::to_string(status.status));
    }
    EXPECT_EQ(listed, expected);
}

} // namespace
} // namespace raymeter
