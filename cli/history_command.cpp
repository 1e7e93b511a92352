/*
 * Lists the runs kept in the result history as an aligned table or a JSON document, or removes one
 * kept run. Files are read in batches on up to two threads, in the history's order, until --last
 * matching files are collected. A file that cannot be read is reported and skipped, while any
 * other error is raised again. Each kept file then gives one row per run whose device name
 * contains the filter, ignoring case. Rows point into the kept records, so those records must
 * outlive them.
 */
#include "cli/history_command.hpp"

#include "host/bench/result_history.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/number_text.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace raymeter {

namespace {

using Json = nlohmann::ordered_json;

// Lowers only ASCII letters, so the device filter matches without regard to case or locale.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// One run of one file; both pointers refer into the `files` vector in run, which is not changed
// once rows are made.
struct Row {
    std::string id;
    std::string path;
    const ResultRecord* file = nullptr;
    const ResultRecord::Run* run = nullptr;
};

std::string scoreText(const ResultRecord::Run& run) {
    return run.score ? NumberText::fixed(*run.score, 3) : std::string("-");
}

// The run's length, "-" where the file does not give it.
std::string lengthText(const ResultRecord::Run& run) {
    return run.elapsedSeconds ? NumberText::fixed(*run.elapsedSeconds, 1) + " s" : std::string("-");
}

// The caveats in a word each (the length has its own column), then where the run came from.
std::string note(const ResultRecord& file, const ResultRecord::Run& run) {
    const RunCaveats caveats = file.caveats(run);
    std::vector<std::string> notes;
    if (caveats.interrupted) {
        notes.emplace_back("interrupted");
    }
    if (caveats.invalid) {
        notes.emplace_back("invalid");
    }
    if (caveats.tooShort) {
        notes.emplace_back("too short");
    }
    if (caveats.busyOtherPercent) {
        notes.push_back("busy (" + NumberText::fixed(*caveats.busyOtherPercent, 0) +
                        "% other processes)");
    }
    // A run from the benchmark window is marked as such; other sources add no note.
    if (file.source == "window") {
        notes.emplace_back("window");
    }
    std::string out;
    for (const std::string& n : notes) {
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

// "2026-12-17 10:35:31Z" from the file's ISO 8601 timestamp.
std::string dateText(const std::string& timestamp) {
    std::string out = timestamp;
    // Every 'T' becomes a space, which suffices for the date-T-time form; an empty timestamp shows
    // as "-".
    std::replace(out.begin(), out.end(), 'T', ' ');
    return out.empty() ? "-" : out;
}

void printTable(const std::vector<Row>& rows, std::ostream& out) {
    const std::vector<std::string> heading{"ID",      "DATE (UTC)", "DEVICE",    "SCORE",
                                           "LENGTH",  "VALIDATION", "STABILITY", "MACHINE",
                                           "VERSION", "NOTE"};
    std::vector<std::vector<std::string>> cells;
    for (const Row& row : rows) {
        cells.push_back(
            {row.id, TerminalText::escape(dateText(row.file->timestamp)),
             TerminalText::escape(row.run->deviceName), scoreText(*row.run), lengthText(*row.run),
             TerminalText::escape(row.run->validation.empty() ? "-" : row.run->validation),
             TerminalText::escape(row.run->stability.empty() ? "-" : row.run->stability),
             TerminalText::escape(row.run->load.verdict.empty() ? "-" : row.run->load.verdict),
             TerminalText::escape(row.file->raymeterVersion), note(*row.file, *row.run)});
    }
    std::vector<std::size_t> widths;
    for (const std::string& h : heading) {
        widths.push_back(h.size());
    }
    // Each column is as wide as its longest cell or heading, measured in bytes of the escaped
    // text.
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    const auto print = [&](const std::vector<std::string>& line) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size()) {
                // Two spaces separate columns, so a 5-byte cell in an 8-wide column gets 5 spaces.
                // The last column is not padded, and trailing spaces left by empty last cells are
                // trimmed below.
                text += std::string(widths[c] - line[c].size() + 2, ' ');
            }
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out << text << '\n';
    };
    print(heading);
    for (const auto& line : cells) {
        print(line);
    }
}

Json rowJson(const Row& row) {
    const ResultRecord::Run& run = *row.run;
    const auto optional = [](const std::optional<double>& v) { return v ? Json(*v) : Json(); };
    // Every key is present in each row. Absent numbers and an empty load verdict are null, a run
    // counts as interrupted when it or its whole file was, and a file without a source is reported
    // as "bench".
    return Json{
        {"id", row.id},
        {"path", row.path},
        {"timestamp", row.file->timestamp},
        {"device", run.deviceName},
        {"device_id", run.deviceId},
        {ResultFile::kScoreField, optional(run.score)},
        {"score_valid", run.scoreValid},
        {"validation", run.validation},
        {"stability", run.stability},
        {"stability_percent", optional(run.stabilityPercent)},
        {"raymeter_version", row.file->raymeterVersion},
        {"interrupted", run.interrupted || row.file->interrupted},
        {"elapsed_seconds", optional(run.elapsedSeconds)},
        {"too_short", run.tooShort},
        {"machine_load", run.load.verdict.empty() ? Json() : Json(run.load.verdict)},
        {"other_processes_percent", optional(run.load.otherProcessesPercent)},
        {"time_weighted_mrays_per_second", optional(run.timeWeightedMraysPerSecond)},
        {"mrays_per_joule", optional(run.energy ? run.energy->mraysPerJoule : std::nullopt)},
        {"caveats", row.file->caveats(run).texts()},
        {"source", row.file->source.empty() ? Json("bench") : Json(row.file->source)}};
}

// What reading one kept run gave: its record, or why it could not be read.
struct Listed {
    std::optional<ResultRecord> record;
    std::string problem;      // a refusal's words (Failure)
    std::exception_ptr fault; // anything else, raised again where the run is taken
};

// Reading the files is most of a listing's time, and each is read on its own: a batch of them is
// read on two threads, each into its place, so the runs are taken in the history's order.
std::vector<Listed> readBatch(const std::vector<ResultHistory::Entry>& entries, std::size_t begin,
                              std::size_t end) {
    // Each thread claims the next index from the shared atomic counter, so every file is read
    // exactly once and lands in its own slot whichever thread finishes first; both stop once the
    // counter passes `end`.
    std::vector<Listed> out(end - begin);
    std::atomic<std::size_t> next{begin};
    const auto work = [&] {
        for (std::size_t i = next++; i < end; i = next++) {
            Listed& listed = out[i - begin];
            try {
                listed.record =
                    ResultFile::read(entries[i].path, entries[i].id, ResultFile::Reading::kListing);
            } catch (const Failure& e) {
                listed.problem = e.what();
            } catch (...) {
                listed.fault = std::current_exception();
            }
        }
    };
    std::optional<std::thread> second;
    try {
        second.emplace(work);
    } catch (const std::system_error&) {
        // No thread to be had: this one reads them all.
    }
    // The calling thread works alongside the second one, and the join comes before `out` is
    // returned because the worker writes into it.
    work();
    if (second) {
        second->join();
    }
    return out;
}

// Files read at a time: enough to keep both threads busy, few beyond what `--last` lists.
constexpr std::size_t kBatchFiles = 64;

} // namespace

int HistoryCommand::run(const HistoryOptions& options, std::ostream& out) {
    const ResultHistory history = ResultHistory::standard();
    if (options.remove) {
        // Nothing is printed unless the run is gone.
        const std::string removed = history.remove(*options.remove);
        out << "removed " << TerminalText::escape(removed) << '\n';
        return kExitSuccess;
    }
    const std::string device = lower(options.device);
    std::vector<ResultRecord> files;
    std::vector<std::string> ids;
    Json unreadable = Json::array();
    const std::vector<ResultHistory::Entry> entries = history.entries();
    // With no --last, `enough` is never true and every entry is read.
    const auto enough = [&] { return options.last && files.size() >= *options.last; };
    for (std::size_t begin = 0; begin < entries.size() && !enough();) {
        std::size_t batch = kBatchFiles;
        if (options.last) {
            // With --last, the batch shrinks to the files still wanted, at least one: --last 10
            // with 7 kept reads 3 next, and --last 100 with none kept reads 64.
            batch = std::clamp<std::size_t>(*options.last - files.size(), 1, kBatchFiles);
        }
        const std::size_t end = std::min(entries.size(), begin + batch);
        std::vector<Listed> read = readBatch(entries, begin, end);
        // Results are taken in order, so the first fault in history order is the one raised, and
        // files read past the limit are dropped unused.
        for (std::size_t i = begin; i < end && !enough(); ++i) {
            Listed& listed = read[i - begin];
            if (listed.fault) {
                std::rethrow_exception(listed.fault);
            }
            if (!listed.record) {
                // The warning is printed only outside JSON mode; in both modes the path and the
                // problem go into the "unreadable" list.
                if (!options.json) {
                    Failure::print("warning: " + listed.problem);
                }
                unreadable.push_back({{"path", entries[i].path}, {"problem", listed.problem}});
                continue;
            }
            ResultRecord& details = *listed.record;
            // A file is kept if any of its runs matches; the per-run filter below then picks the
            // rows.
            const bool wanted =
                device.empty() ||
                std::any_of(details.runs.begin(), details.runs.end(),
                            [&](const ResultRecord::Run& run) {
                                return lower(run.deviceName).find(device) != std::string::npos;
                            });
            if (wanted) {
                files.push_back(std::move(details));
                ids.push_back(entries[i].id);
            }
        }
        begin = end;
    }
    std::vector<Row> rows;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const ResultRecord::Run& run : files[f].runs) {
            if (device.empty() || lower(run.deviceName).find(device) != std::string::npos) {
                // Taking &files[f] holds because `files` is complete before any row stores its
                // address.
                rows.push_back({ids[f], files[f].path, &files[f], &run});
            }
        }
    }
    if (options.json) {
        Json runs = Json::array();
        for (const Row& row : rows) {
            runs.push_back(rowJson(row));
        }
        const Json document{{"schema_version", kJsonSchemaVersion},
                            {"directory", history.directory()},
                            {"runs", std::move(runs)},
                            {"unreadable", std::move(unreadable)}};
        // The dump uses an indent of 2, keeps non-ASCII as is, and replaces invalid UTF-8 instead
        // of throwing.
        out << TerminalText::jsonWithoutC1(
                   document.dump(2, ' ', false, Json::error_handler_t::replace))
            << '\n';
        return kExitSuccess;
    }
    // An empty listing prints a sentence instead of a bare heading, adding "of that device" when a
    // filter was given.
    if (rows.empty()) {
        out << "no runs kept" << (device.empty() ? "" : " of that device") << " in "
            << TerminalText::escape(history.directory()) << '\n';
        return kExitSuccess;
    }
    printTable(rows, out);
    return kExitSuccess;
}

} // namespace raymeter
