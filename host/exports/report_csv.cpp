/*
 * Turns result records into CSV text: runs writes one row per device run across every file, and
 * timeline writes one row per timeline entry of each run, each after a header row. Each row is a
 * vector of cells that are already formatted, joined by line. Text goes through cell, which quotes
 * it, while numbers, counts and booleans are written bare. A missing optional value or a zero
 * count becomes an empty cell, so every row keeps the same columns even when a file lacks a fact.
 */
#include "host/exports/report_csv.hpp"

#include "host/exports/run_conditions.hpp"
#include "host/stats/number_text.hpp"

#include <optional>

namespace raymeter {

namespace {

std::string number(double value) {
    return NumberText::format(value);
}

// An absent value gives an empty cell rather than 0, so "not measured" stays distinct from a
// measured zero.
std::string optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : std::string();
}

// A count the file may not record: empty for 0.
template <typename Number> std::string count(Number value) {
    // Any integer type works here; zero and negative values both give an empty cell.
    return value > 0 ? std::to_string(value) : std::string();
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

// Joins the cells with commas and ends the row with CRLF, adding no quoting of its own, so every
// text cell must already come from cell. Example: {"1.5", "\"GPU\""} gives 1.5,"GPU" and then
// \r\n.
std::string line(const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out += (i ? "," : "") + cells[i];
    }
    return out + "\r\n";
}

// Header names are written bare, which holds only while none contains a comma, a quote or a line
// break.
std::string header(const std::vector<std::string_view>& names) {
    std::vector<std::string> cells(names.begin(), names.end());
    return line(cells);
}

} // namespace

// Wraps the text in double quotes and doubles each quote inside it, so commas and line breaks stay
// inside the cell. If the first character is =, +, -, @, a tab or a carriage return, an apostrophe
// goes right after the opening quote. For example, =1+2 becomes "'=1+2" and a"b becomes "a""b".
std::string ReportCsv::cell(std::string_view text) {
    std::string out = "\"";
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        out += '\'';
    }
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// The header names and the cells below are matched only by position, so adding, removing or moving
// a column must change both lists at the same place.
std::string ReportCsv::runs(const std::vector<ResultRecord>& files) {
    std::string out = header({"run",
                              "timestamp",
                              "device",
                              "device_id",
                              "device_type",
                              "platform",
                              "driver_version",
                              "operating_system",
                              "kernel",
                              "machine",
                              "processor",
                              "raymeter_version",
                              "kernel_sha256",
                              "kernel_options",
                              ResultFile::kScoreField,
                              "interval_low",
                              "interval_high",
                              "score_valid",
                              "validation",
                              "stability",
                              "stability_percent",
                              "interrupted",
                              "scored_updates",
                              "stalled_updates",
                              "source",
                              "length_seconds",
                              "warmup_seconds",
                              "caveats",
                              "machine_load",
                              "other_processes_percent",
                              "time_weighted_mrays_per_second",
                              "energy_joules",
                              "energy_mean_watts",
                              "mrays_per_joule",
                              "energy_domain",
                              "energy_unavailable",
                              "cores",
                              "threads",
                              "memory_bytes",
                              "cpu_frequency_governor",
                              "power_profile",
                              "compute_units",
                              "device_memory_bytes",
                              "max_clock_mhz"});
    for (const ResultRecord& file : files) {
        for (const ResultRecord::Run& run : file.runs) {
            // A run without energy data uses a default Energy, whose unset members come out as
            // empty cells and keep the row's width.
            const ResultRecord::Energy energy = run.energy.value_or(ResultRecord::Energy{});
            // Some facts fall back to the file's: the kernel hash is the file's when the run
            // records none, a run counts as interrupted when either it or its file was, and an
            // empty source is written as bench.
            out += line({cell(file.label),
                         cell(file.timestamp),
                         cell(run.deviceName),
                         cell(run.deviceId),
                         cell(run.deviceType),
                         cell(run.platform),
                         cell(run.driverVersion),
                         cell(file.operatingSystem),
                         cell(file.kernel),
                         cell(file.machine),
                         cell(file.processor),
                         cell(file.raymeterVersion),
                         cell(run.kernelSha256.empty() ? file.kernelSha256 : run.kernelSha256),
                         cell(run.kernelOptions),
                         optionalNumber(run.score),
                         optionalNumber(run.intervalLow),
                         optionalNumber(run.intervalHigh),
                         boolean(run.scoreValid),
                         cell(run.validation),
                         cell(run.stability),
                         optionalNumber(run.stabilityPercent),
                         boolean(run.interrupted || file.interrupted),
                         std::to_string(run.scoredValues.size()),
                         std::to_string(run.stalledUpdates),
                         cell(file.source.empty() ? "bench" : file.source),
                         optionalNumber(run.elapsedSeconds),
                         number(run.warmupSeconds),
                         cell(RunConditions::caveatText(file, run)),
                         cell(run.load.verdict),
                         optionalNumber(run.load.otherProcessesPercent),
                         optionalNumber(run.timeWeightedMraysPerSecond),
                         optionalNumber(energy.joules),
                         optionalNumber(energy.meanWatts),
                         optionalNumber(energy.mraysPerJoule),
                         cell(energy.domain),
                         cell(energy.unavailable),
                         count(file.cores),
                         count(file.threads),
                         count(file.memoryBytes),
                         cell(file.frequencyGovernor),
                         cell(file.powerProfile),
                         count(run.computeUnits),
                         count(run.deviceMemoryBytes),
                         count(run.maxClockMHz)});
        }
    }
    return out;
}

std::string ReportCsv::timeline(const std::vector<ResultRecord>& files) {
    std::string out = header({"run", "device", "device_id", "seconds", "mrays_per_second", "scored",
                              "stalled", "warmup"});
    for (const ResultRecord& file : files) {
        for (const ResultRecord::Run& run : file.runs) {
            for (const ResultRecord::TimelineEntry& p : run.timeline) {
                // The warmup column is derived: an entry that was neither scored nor stalled is
                // marked as warm-up.
                out += line({cell(file.label), cell(run.deviceName), cell(run.deviceId),
                             number(p.seconds), number(p.mraysPerSecond), boolean(p.scored),
                             boolean(p.stalled), boolean(!p.scored && !p.stalled)});
            }
        }
    }
    return out;
}

} // namespace raymeter
