/*
 * Builds the Markdown report as one string: a title and a summary sentence, then for each machine
 * a system table and a run table, then a ranking when there are at least two runs and any groups,
 * and a comparison table when there are rows. Every text taken from the files passes through
 * cell(), and orDash writes "-" for an empty text. tableHead and tableRow write pipe rows with one
 * space on each side of every cell.
 */
#include "host/exports/markdown_report.hpp"

#include "build_config.hpp"
#include "host/exports/report_machines.hpp"
#include "host/exports/run_conditions.hpp"
#include "host/stats/number_text.hpp"

#include <sstream>

namespace raymeter {

namespace {

std::string orDash(const std::string& text) {
    // An empty text becomes "-", so no table cell is left blank.
    return text.empty() ? "-" : MarkdownReport::cell(text);
}

void tableRow(std::ostringstream& out, const std::vector<std::string>& cells) {
    // E.g. cells {"a", "b"} give the line "| a | b |".
    out << '|';
    for (const std::string& cell : cells) {
        out << ' ' << cell << " |";
    }
    out << '\n';
}

// The header and its delimiter row; a name ending in ':' is a right-aligned (number) column.
void tableHead(std::ostringstream& out, const std::vector<std::string>& names) {
    std::vector<std::string> header;
    std::vector<std::string> rule;
    for (const std::string& name : names) {
        // E.g. "Mrays/s:" gives the header "Mrays/s" over the rule "---:", which aligns that
        // column to the right.
        const bool number = name.ends_with(':');
        header.push_back(number ? name.substr(0, name.size() - 1) : name);
        rule.push_back(number ? "---:" : "---");
    }
    tableRow(out, header);
    tableRow(out, rule);
}

std::string kind(const ResultRecord::Run& run) {
    // E.g. "GPU, <platform>, driver <version>" followed by any further device facts; a missing
    // type or platform shows as "-".
    std::string out = orDash(run.deviceType) + ", " + orDash(run.platform);
    if (!run.driverVersion.empty()) {
        out += ", driver " + MarkdownReport::cell(run.driverVersion);
    }
    for (const std::string& fact : RunConditions::deviceFacts(run)) {
        out += ", " + MarkdownReport::cell(fact);
    }
    return out;
}

} // namespace

std::string MarkdownReport::cell(std::string_view text) {
    // What starts or ends inline markup (code, emphasis, strikethrough, links and images, math on
    // GitHub), an entity, HTML or a table cell. A cell never starts a line, so the characters
    // that start blocks there (#, -, +, digits) stay as they are.
    constexpr std::string_view kSpecial = "\\`*_[]<>&|~!$#";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A line break inside a cell would end the table row, so breaks and tabs become a single
        // space each.
        if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else if (byte < 0x20 || byte == 0x7f) {
            // Other control bytes become U+FFFD written as UTF-8; bytes from 0x80 up pass through,
            // so UTF-8 names stay whole.
            out += "\xef\xbf\xbd";
        } else {
            if (kSpecial.find(c) != std::string_view::npos) {
                // E.g. "a|b" becomes "a\|b", so a name cannot split its cell in two.
                out += '\\';
            }
            out += c;
        }
    }
    return out;
}

std::string MarkdownReport::text(const Contents& contents) {
    std::ostringstream out;
    out << "# raymeter report\n\n"
        << ReportMachines::countsText(contents.files)
        << "; scores are the median rays per second of the scored updates, in millions "
           "(Mrays/s), with the 95% interval of the median. Made by raymeter "
        << cell(kVersion) << ".\n";

    const std::vector<ReportMachines::Machine> machines = ReportMachines::of(contents.files);
    for (std::size_t m = 0; m < machines.size(); ++m) {
        const ResultRecord& first = *machines[m].described;
        out << "\n## " << cell(ReportMachines::title(m, first)) << "\n\n";
        // The system table has an empty header over its value column.
        tableHead(out, {"system", ""});
        for (const auto& [name, value] : ReportMachines::facts(machines[m])) {
            if (!value.empty()) { // files written before some facts were recorded lack them
                tableRow(out, {name, cell(value)});
            }
        }
        out << '\n';
        tableHead(out, {"run", "date", "device", "kind",
                        "Mrays/s:", "95% interval:", "length:", "energy", "caveats"});
        for (const ResultRecord* file : machines[m].files) {
            for (const ResultRecord::Run& run : file->runs) {
                const std::string caveats = RunConditions::caveatText(*file, run);
                // One row per run, grouped by file within each machine; a run with no caveats
                // shows "-".
                tableRow(out,
                         {cell(file->label), orDash(ReportMachines::dateText(file->timestamp)),
                          orDash(run.deviceName), kind(run), RunConditions::scoreText(run),
                          RunConditions::intervalText(run), orDash(RunConditions::lengthText(run)),
                          orDash(RunConditions::energyShort(run)),
                          caveats.empty() ? "-" : cell(caveats)});
            }
        }
    }

    // A ranking of a single run would say nothing, so it needs at least two runs in all.
    if (ReportMachines::runCount(contents.files) >= 2 && !contents.ranking.empty()) {
        out << "\n## Ranking by device\n\n";
        tableHead(out, {"rank:", "device", "runs:", "median:", "min:", "max:", "spread:"});
        // Only groups with a median take a rank; a group without a valid score gets "-" and the
        // next scored group keeps counting on, e.g. scored, unscored, scored give 1, -, 2.
        std::size_t rank = 0;
        for (const FleetRanking::Group& group : contents.ranking) {
            std::string runs = std::to_string(group.runs);
            if (group.unscored > 0) {
                runs += " (" + std::to_string(group.unscored) + " without a valid score)";
            }
            if (group.median) {
                tableRow(out, {std::to_string(++rank), orDash(group.deviceName), runs,
                               NumberText::fixed(*group.median, 3), NumberText::fixed(group.min, 3),
                               NumberText::fixed(group.max, 3),
                               NumberText::fixed(group.spreadPercent, 1) + "%"});
            } else {
                tableRow(out, {"-", orDash(group.deviceName), runs, "-", "-", "-", "-"});
            }
        }
    }

    if (!contents.comparisons.empty()) {
        // The heading names the first file, which is the baseline the comparisons were made
        // against.
        out << "\n## Comparison with the baseline, " << cell(contents.files.front().label)
            << "\n\n";
        tableHead(out, {"device", "run",
                        "baseline Mrays/s:", "Mrays/s:", "change:", "95% interval:", "verdict"});
        for (const ReportComparison::Row& row : contents.comparisons) {
            // With too few values the medians are still printed, but the change shows "not
            // computed" and the interval "-".
            const bool computed = row.result.verdict != RunComparison::Verdict::TooFewValues;
            tableRow(out, {orDash(row.current->deviceName), cell(row.currentFile->label),
                           NumberText::fixed(row.result.baselineMedian, 3),
                           NumberText::fixed(row.result.currentMedian, 3),
                           computed ? ReportComparison::percent(row.result.changePercent)
                                    : std::string("not computed"),
                           ReportComparison::intervalText(row),
                           cell(ReportComparison::verdictText(row))});
        }
        out << "\nThe verdict is faster or slower only when the whole 95% interval of the change "
               "lies on one side of zero.\n";
    }
    return out.str();
}

} // namespace raymeter
