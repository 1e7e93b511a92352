/*
 * Turns the arguments into result files, reads them, ranks their runs by device, compares each
 * file with the first one, prints the text and then writes the requested exports. `run` fixes the
 * order: every output location is prepared first, then the sources are resolved and the baseline
 * is moved to the front, then all files are read, and only after that is anything committed.
 * `sources` expands folders and history names, and `comparisons` and `printText` turn the records
 * into text. The first file is the baseline throughout: it is what the comparisons measure against
 * and what the PNG card shows.
 */
#include "cli/report_command.hpp"

#include "host/bench/result_history.hpp"
#include "host/exports/markdown_report.hpp"
#include "host/exports/report_comparison.hpp"
#include "host/exports/report_csv.hpp"
#include "host/exports/report_page.hpp"
#include "host/exports/result_card.hpp"
#include "host/results/comparison_report.hpp"
#include "host/results/fleet_ranking.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/number_text.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"
#include "platform/os/terminal_text.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>

namespace raymeter {

namespace {

namespace fs = std::filesystem;

// Pads with spaces up to `width` and never truncates, so a longer text comes back unchanged; for
// example "1." at width 4 becomes "1.  ".
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

// Three decimals for the score; the interval is added only when both ends are present, and the
// flags follow it, for example "12.345 Mrays/s (95% 12.000 to 12.600) invalid".
std::string scoreText(const ResultRecord::Run& run) {
    if (!run.score) {
        return "no score";
    }
    std::string text = NumberText::fixed(*run.score, 3) + " Mrays/s";
    if (run.intervalLow && run.intervalHigh) {
        text += " (95% " + NumberText::fixed(*run.intervalLow, 3) + " to " +
                NumberText::fixed(*run.intervalHigh, 3) + ")";
    }
    if (!run.scoreValid) {
        text += " invalid";
    }
    if (run.interrupted) {
        text += " interrupted";
    }
    return text;
}

// What `compare` prints for the baseline and each other file that shares a device with it.
std::string comparisons(const std::vector<ResultRecord>& files) {
    std::string text;
    // Starts at 1 because files[0] is the baseline. A pair that cannot be compared throws Failure
    // and is skipped, and the others are joined one per line.
    for (std::size_t i = 1; i < files.size(); ++i) {
        try {
            const std::string one =
                ComparisonReport::compare(files[0], files[i], std::nullopt).text;
            text += (text.empty() ? "" : "\n") + one;
        } catch (const Failure&) {
            // No device in common: machines of other devices are ranked, not compared.
        }
    }
    return text;
}

void printText(const std::vector<ResultRecord>& files,
               const std::vector<FleetRanking::Group>& ranking, const std::string& compared,
               std::ostream& out) {
    for (const ResultRecord& file : files) {
        for (const ResultRecord::Run& run : file.runs) {
            out << TerminalText::escape(file.label) << ": " << TerminalText::escape(run.deviceName)
                << ": " << scoreText(run) << '\n';
        }
    }
    // The ranking is printed only when there are at least two runs across all files, since one run
    // has nothing to rank against.
    std::size_t runCount = 0;
    for (const auto& file : files) {
        runCount += file.runs.size();
    }
    if (runCount >= 2) {
        out << "\nranking by device (median of the valid scores, min to max, spread):\n";
        std::size_t rank = 0;
        for (const FleetRanking::Group& group : ranking) {
            // Only groups with a median take a rank number, and the others get "-" without using
            // one, so medians, none, median print as "1.", "-", "2.".
            std::string line = padded(group.median ? std::to_string(++rank) + "." : "-", 4) +
                               TerminalText::escape(group.deviceName) + ": ";
            if (group.median) {
                line += NumberText::fixed(*group.median, 3) + " Mrays/s, " +
                        NumberText::fixed(group.min, 3) + " to " + NumberText::fixed(group.max, 3) +
                        ", spread " + NumberText::fixed(group.spreadPercent, 1) + "%";
            } else {
                line += "no valid score";
            }
            line += " (" + std::to_string(group.runs) + (group.runs == 1 ? " run)" : " runs)");
            out << line << '\n';
        }
    }
    if (!compared.empty()) {
        out << '\n' << compared;
    }
}

} // namespace

// A folder gives its regular .json files sorted by path, each labelled with its path. Anything
// else goes to ResultHistory::resolve and is labelled with the argument as given, or with the
// resolved file's stem when resolving changed it.
std::vector<ReportCommand::Source>
ReportCommand::sources(const std::vector<std::string>& arguments) {
    std::vector<Source> out;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (fs::is_directory(argument, ec)) {
            std::vector<std::string> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(argument, ec)) {
                if (entry.path().extension() == ".json" && entry.is_regular_file(ec)) {
                    files.push_back(entry.path().string());
                }
            }
            // A folder that cannot be opened leaves `ec` set and the loop empty, so it is reported
            // here rather than as an empty folder.
            if (ec) {
                throw Failure(argument + ": cannot read the folder: " + ec.message(), kExitUsage);
            }
            if (files.empty()) {
                throw Failure(argument + ": the folder holds no .json result file", kExitUsage);
            }
            std::sort(files.begin(), files.end());
            for (const std::string& file : files) {
                out.push_back({file, file});
            }
            continue;
        }
        const std::string path = ResultHistory::resolve(argument);
        out.push_back({path, path == argument ? argument : fs::path(path).stem().string()});
    }
    return out;
}

int ReportCommand::run(const ReportOptions& options, std::ostream& out) {
    // Bad output locations fail before anything is read; the files are written at the end.
    std::optional<OutputFile> html;
    std::optional<OutputFile> csv;
    std::optional<OutputFile> png;
    std::optional<OutputFile> markdown;
    OutputFile::prepare(html, options.html);
    OutputFile::prepare(csv, options.csv);
    OutputFile::prepare(png, options.png);
    OutputFile::prepare(markdown, options.markdown);
    // Counts the outputs whose location is standard output, because two files written there would
    // run together on one stream.
    int toStandardOutput = 0;
    for (const auto* file : {&html, &csv, &png, &markdown}) {
        toStandardOutput += *file && (*file)->writesToStandardOutput() ? 1 : 0;
    }
    if (toStandardOutput > 1) {
        throw Failure("only one of --html, --csv, --png and --markdown can go to standard output",
                      kExitUsage);
    }
    // A file on standard output is the whole output there; the text goes to standard error.
    std::ostream& text = toStandardOutput > 0 ? std::cerr : out;

    std::vector<Source> list = sources(options.runs);
    // The baseline must resolve to exactly one file. If the same file is already in the list,
    // rotate moves it to the front and keeps the others in order (A, B, C with baseline B gives B,
    // A, C); otherwise it is inserted first.
    if (!options.baseline.empty()) {
        const std::vector<Source> named = sources({options.baseline});
        if (named.size() != 1) {
            throw Failure("--baseline names one result file, not a folder", kExitUsage);
        }
        std::error_code ec;
        // When equivalent fails, it reports the error in `ec` and returns false, so the two paths
        // count as different files.
        const auto same = std::find_if(list.begin(), list.end(), [&](const Source& s) {
            return fs::equivalent(s.path, named.front().path, ec);
        });
        if (same != list.end()) {
            std::rotate(list.begin(), same, same + 1);
        } else {
            list.insert(list.begin(), named.front());
        }
    }
    std::vector<ResultRecord> files;
    // One set is shared by every read, so it spans all the files.
    std::set<std::string> devicesWithThumbnail;
    for (const Source& source : list) {
        files.push_back(ReportPage::read(source.path, source.label, devicesWithThumbnail));
    }
    const std::vector<FleetRanking::Group> ranking = FleetRanking::rank(files);
    const std::string compared = comparisons(files);
    printText(files, ranking, compared, text);

    // The comparison as table rows, for the page and the Markdown.
    const std::vector<ReportComparison::Row> rows =
        html || markdown ? ReportComparison::rows(files) : std::vector<ReportComparison::Row>();
    if (html) {
        html->commit(ReportPage::html({files, rows, ranking}));
        text << "html: " << TerminalText::escape(html->path()) << '\n';
    }
    if (markdown) {
        markdown->commit(MarkdownReport::text({files, rows, ranking}));
        text << "markdown: " << TerminalText::escape(markdown->path()) << '\n';
    }
    if (csv) {
        // --timeline chooses the per-sample table over the one-row-per-run table.
        csv->commit(options.timeline ? ReportCsv::timeline(files) : ReportCsv::runs(files));
        text << "csv: " << TerminalText::escape(csv->path()) << '\n';
    }
    if (png) {
        // The card needs fonts, hence an application; no display is used.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char name[] = "raymeter";
        char* argv[] = {name, nullptr};
        // argc and argv are locals that outlive the application, and it stays alive until the end
        // of this block, which covers the card's rendering.
        const QGuiApplication app(argc, argv);
        png->commit(ResultCard::png(files.front(), files.front().runs.front()));
        text << "png: " << TerminalText::escape(png->path()) << " (the card of "
             << TerminalText::escape(files.front().label) << ")\n";
    }
    return kExitSuccess;
}

} // namespace raymeter
