// The man page's option lists and the bash and zsh completions against the parser's option
// tables: per command, the same options, each taking a value or not as the parser does.
#include "cli/command_line.hpp"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace raymeter {
namespace {

// Per command ("" for the window), its options and whether each takes a value.
using Options = std::map<std::string, bool>;
using OptionLists = std::map<std::string, Options>;

const std::string kSource = RAYMETER_SOURCE_DIR;

std::string textOf(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The tables' commands that have options (a command without any has no list elsewhere).
OptionLists fromTables() {
    OptionLists lists;
    for (const OptionTable& table : CommandLine::optionTables()) {
        for (const OptionRow& row : table.rows()) {
            lists[table.command()][row.name] = row.takesValue();
        }
    }
    return lists;
}

// What `found` (the options `where` lists) lacks of `expected`, adds to it, or takes the other
// way; one line each.
std::string differences(const OptionLists& expected, const OptionLists& found,
                        const std::string& where) {
    std::string out;
    const auto say = [&](const std::string& command, const std::string& text) {
        out += where + ", " + (command.empty() ? "the window" : "'" + command + "'") + ": " + text +
               "\n";
    };
    const auto takes = [](bool value) { return value ? "takes a value" : "is a flag"; };
    for (const auto& [command, options] : expected) {
        const auto listed = found.find(command);
        for (const auto& [option, value] : options) {
            if (listed == found.end() || !listed->second.contains(option)) {
                say(command, option + " is missing");
            } else if (listed->second.at(option) != value) {
                say(command, option + " " + takes(listed->second.at(option)) + ", the parser's " +
                                 takes(value));
            }
        }
    }
    for (const auto& [command, options] : found) {
        for (const auto& [option, value] : options) {
            if (!expected.contains(command) || !expected.at(command).contains(option)) {
                say(command, option + " is not an option of the command");
            }
        }
    }
    return out;
}

// The OPTIONS section of the man page: a subsection per command ("The window" for none), an
// option at the head of each tagged paragraph, its value's name after it in quotes
// (`.BI \-\-time " T"`); a head may name two options.
OptionLists fromManPage(const std::string& page) {
    OptionLists lists;
    const std::regex option(R"(\\-\\-([a-z]+(?:\\-[a-z]+)*))");
    const std::regex value(R"(^ " ?[A-Za-z])");
    bool inOptions = false;
    bool head = false;
    std::string command;
    for (const std::string& line : linesOf(page)) {
        if (line.starts_with(".SH ")) {
            inOptions = line == ".SH OPTIONS";
        } else if (!inOptions) {
            continue;
        } else if (line.starts_with(".SS ")) {
            command = line == ".SS The window" ? "" : line.substr(4);
        } else if (line == ".TP") {
            head = true;
        } else if (head) {
            head = false;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
                 it != std::sregex_iterator(); ++it) {
                const std::string name = std::regex_replace(it->str(), std::regex(R"(\\-)"), "-");
                lists[command][name] = std::regex_search(it->suffix().str(), value);
            }
        }
    }
    return lists;
}

// The zsh completion: the `_arguments` of the first word (the window's --device beside
// --help and --version) and of each command's case; `--name[...]:...` takes a value.
OptionLists fromZsh(const std::string& script) {
    OptionLists lists;
    const std::regex option(R"('(?:\([^)]*\))?(--[a-z-]+)\[[^\]]*\](:?))");
    const std::regex command(R"(^    ([a-z]+)\)$)");
    std::string current;
    bool inside = false;
    for (const std::string& line : linesOf(script)) {
        std::smatch match;
        if (line.find("(( CURRENT == 2 ))") != std::string::npos) {
            inside = true;
            current.clear();
        } else if (std::regex_match(line, match, command)) {
            inside = true;
            current = match[1];
        } else if (line.find("return") != std::string::npos ||
                   line.find(";;") != std::string::npos) {
            inside = false;
        }
        if (!inside) {
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
             it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            if (current.empty() && (name == "--help" || name == "--version")) {
                continue; // no option of the window
            }
            lists[current][name] = (*it)[2].length() > 0;
        }
    }
    return lists;
}

// The bash completion, asked by bash itself (completion_words.sh).
OptionLists fromBash(const std::string& completion) {
    QStringList args{QString::fromStdString(kSource + "/tests/cli/completion_words.sh"),
                     QString::fromStdString(completion)};
    for (const OptionTable& table : CommandLine::optionTables()) {
        args << QString::fromStdString(table.command());
    }
    QProcess bash;
    bash.start("bash", args);
    EXPECT_TRUE(bash.waitForFinished(60000)) << "bash did not finish";
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    OptionLists lists;
    for (const std::string& line : linesOf(bash.readAllStandardOutput().toStdString())) {
        const auto tab = line.find('\t');
        const auto tab2 = line.find('\t', tab + 1);
        const std::string command = line.substr(0, tab);
        const std::string name = line.substr(tab + 1, tab2 - tab - 1);
        if (command.empty() && (name == "--help" || name == "--version")) {
            continue;
        }
        lists[command][name] = line.substr(tab2 + 1) == "value";
    }
    return lists;
}

// The words of a text that `pattern`'s first group matches, on any line.
std::set<std::string> wordsOf(const std::string& text, const std::string& pattern) {
    std::set<std::string> words;
    const std::regex word(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
         it != std::sregex_iterator(); ++it) {
        words.insert((*it)[1]);
    }
    return words;
}

// The commands the parser knows, and "help".
std::set<std::string> tableCommands() {
    std::set<std::string> commands{"help"};
    for (const OptionTable& table : CommandLine::optionTables()) {
        if (!table.command().empty()) {
            commands.insert(table.command());
        }
    }
    return commands;
}

TEST(CommandLineTables, ManPageListsTheParsersOptions) {
    const OptionLists found = fromManPage(textOf(kSource + "/dist/raymeter.1"));
    EXPECT_EQ(differences(fromTables(), found, "raymeter.1"), "");
}

TEST(CommandLineTables, CompletionsOfferTheParsersOptions) {
    const std::string zsh = kSource + "/dist/completion/_raymeter";
    EXPECT_EQ(differences(fromTables(), fromZsh(textOf(zsh)), "_raymeter"), "");
    EXPECT_EQ(wordsOf(textOf(zsh), R"(\n +'([a-z]+):)"), tableCommands());
    const std::string bash = kSource + "/dist/completion/raymeter.bash";
    EXPECT_EQ(differences(fromTables(), fromBash(bash), "raymeter.bash"), "");
    const std::set<std::string> lists = wordsOf(textOf(bash), R"re(local commands="([^"]*)")re");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(wordsOf(*lists.begin(), R"((?:^| )([a-z]+))"), tableCommands());
}

} // namespace
} // namespace raymeter
