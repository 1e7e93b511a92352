/*
 * Builds a self-contained HTML report in one string stream. It writes a fixed head with inline
 * style and a summary paragraph, then machines, score chart and ranking, comparison, timelines and
 * per-run sections, in that order. Record text passes through esc or orDash before reaching the
 * markup; row and the cell helpers return or take markup that is already escaped. machinesSection
 * fills the file-to-machine map that the run sections read later. A set of device keys lets each
 * device's thumbnail appear only once, and read keeps in memory only the thumbnails still needed.
 */
#include "host/exports/report_page.hpp"

#include "build_config.hpp"
#include "host/exports/markup_text.hpp"
#include "host/exports/report_machines.hpp"
#include "host/exports/run_conditions.hpp"
#include "host/exports/svg_chart.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/number_text.hpp"

#include <QByteArray>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace raymeter {

namespace {

// Record text is escaped through MarkupText before it is placed in the page.
std::string esc(const std::string& text) {
    return MarkupText::escape(text);
}

// Empty text becomes a dash; anything else comes back escaped, so the result can go straight into
// markup.
std::string orDash(const std::string& text) {
    return text.empty() ? "-" : esc(text);
}

// Gives three decimals and the unit. A score from a run that failed validation is still shown, but
// flagged.
std::string scoreText(const ResultRecord::Run& run) {
    if (!run.score) {
        return "no score";
    }
    std::string text = NumberText::fixed(*run.score, 3) + " Mrays/s";
    if (!run.scoreValid) {
        text += " (invalid: the device failed validation)";
    }
    return text;
}

// Both bounds must be present; if one is missing, a single dash replaces the interval.
std::string intervalText(const ResultRecord::Run& run) {
    if (!run.intervalLow || !run.intervalHigh) {
        return "-";
    }
    return NumberText::fixed(*run.intervalLow, 3) + " to " +
           NumberText::fixed(*run.intervalHigh, 3) + " Mrays/s";
}

// The value is written as given, so callers must escape it first; name is always a fixed literal
// here.
void row(std::ostringstream& html, const char* name, const std::string& escapedValue) {
    html << "<tr><th>" << name << "</th><td>" << escapedValue << "</td></tr>\n";
}

// The span is markup built around escaped text, so this cell must not be escaped again by its
// caller.
std::string caveatsCell(const ResultRecord& file, const ResultRecord::Run& run) {
    const std::string caveats = RunConditions::caveatText(file, run);
    return caveats.empty() ? "-" : "<span class=\"caveat\">" + esc(caveats) + "</span>";
}

// The device with what kind it is, e.g. "Intel Arc A770<br><small>GPU, Intel(R) OpenCL
// Graphics, driver 1.2, 512 compute units, 16.0 GiB memory, 2400 MHz</small>".
std::string deviceCell(const ResultRecord::Run& run) {
    // Each part is escaped on its own because the br and small tags between them are markup.
    std::string out = orDash(run.deviceName) + "<br><small>" + orDash(run.deviceType) + ", " +
                      orDash(run.platform);
    if (!run.driverVersion.empty()) {
        out += ", driver " + esc(run.driverVersion);
    }
    for (const std::string& fact : RunConditions::deviceFacts(run)) {
        out += ", " + esc(fact);
    }
    return out + "</small>";
}

// Puts the label above the formatted date; a timestamp that dateText does not recognise appears as
// stored.
std::string runCell(const ResultRecord& file) {
    return esc(file.label) + "<br><small class=\"date\">" +
           orDash(ReportMachines::dateText(file.timestamp)) + "</small>";
}

// Each machine once: its system, then a row per run measured on it.
void machinesSection(std::ostringstream& html, const std::vector<ResultRecord>& files,
                     std::map<const ResultRecord*, std::size_t>& machineOf) {
    // machineOf is filled here and read by html for every run section, so this section must come
    // first. Every file is placed in exactly one machine, so each of those lookups finds it.
    const std::vector<ReportMachines::Machine> machines = ReportMachines::of(files);
    html << "<h2>Machines</h2>\n";
    for (std::size_t m = 0; m < machines.size(); ++m) {
        // Files of one machine share the processor, architecture and system that title uses, so
        // described titles the machine as any of its files would.
        const ResultRecord& first = *machines[m].described;
        html << "<section class=\"machine\">\n<h3>" << esc(ReportMachines::title(m, first))
             << "</h3>\n<table class=\"facts\">\n";
        for (const auto& [name, value] : ReportMachines::facts(machines[m])) {
            if (!value.empty()) { // files written before some facts were recorded lack them
                html << "<tr><th>" << esc(name) << "</th><td>" << esc(value) << "</td></tr>\n";
            }
        }
        html << "</table>\n<div class=\"scroll\"><table class=\"runs cards\">\n<tr class=\"head\">"
                "<th>run</th><th>device</th><th>Mrays/s</th><th>95% interval</th><th>length</th>"
                "<th>energy</th><th>caveats</th></tr>\n";
        for (const ResultRecord* file : machines[m].files) {
            machineOf[file] = m;
            for (const ResultRecord::Run& run : file->runs) {
                html << "<tr><td data-label=\"run\">" << runCell(*file)
                     << "</td><td data-label=\"device\">" << deviceCell(run)
                     << "</td><td class=\"num\" data-label=\"Mrays/s\">"
                     << RunConditions::scoreText(run)
                     << "</td><td class=\"num\" data-label=\"95% interval\">"
                     << RunConditions::intervalText(run)
                     << "</td><td class=\"num\" data-label=\"length\">"
                     << orDash(RunConditions::lengthText(run)) << "</td><td data-label=\"energy\">"
                     << orDash(RunConditions::energyShort(run))
                     << "</td><td data-label=\"caveats\">" << caveatsCell(*file, run)
                     << "</td></tr>\n";
            }
        }
        html << "</table></div>\n</section>\n";
    }
}

void comparisonSection(std::ostringstream& html, const ReportPage::Contents& contents) {
    if (contents.comparisons.empty()) {
        return;
    }
    // The first file of the report is named as the baseline.
    html << "<h2>Comparison with the baseline, " << esc(contents.files.front().label)
         << "</h2>\n<p>The change of each run's median from its baseline run on the same device, "
            "with the 95% interval of the change (a block bootstrap of both runs' updates). "
            "The verdict is \"faster\" or \"slower\" only when the whole interval lies on one "
            "side of zero.</p>\n<div class=\"scroll\"><table class=\"compare cards\">\n<tr "
            "class=\"head\">"
            "<th>device</th><th>run</th><th>baseline Mrays/s</th><th>Mrays/s</th>"
            "<th>change</th><th>95% interval</th><th>verdict</th></tr>\n";
    for (const ReportComparison::Row& row : contents.comparisons) {
        // With too few values no change was computed and the change cell says so, while both
        // medians are written regardless.
        const bool computed = row.result.verdict != RunComparison::Verdict::TooFewValues;
        html << "<tr><td data-label=\"device\">" << orDash(row.current->deviceName)
             << "</td><td data-label=\"run\">" << runCell(*row.currentFile)
             << "</td><td class=\"num\" data-label=\"baseline Mrays/s\">"
             << NumberText::fixed(row.result.baselineMedian, 3)
             << "</td><td class=\"num\" data-label=\"Mrays/s\">"
             << NumberText::fixed(row.result.currentMedian, 3)
             << "</td><td class=\"num\" data-label=\"change\">"
             << (computed ? ReportComparison::percent(row.result.changePercent)
                          : std::string("not computed"))
             << "</td><td class=\"num\" data-label=\"95% interval\">"
             << ReportComparison::intervalText(row) << "</td><td data-label=\"verdict\">"
             << esc(ReportComparison::verdictText(row)) << "</td></tr>\n";
    }
    html << "</table></div>\n";
}

// The timelines on one time axis: a chart per device, its runs overlaid (at most kOverlaid to a
// chart, so the lines stay apart), every chart of a device on the same rate axis.
void timelinesSection(std::ostringstream& html, const std::vector<ResultRecord>& files) {
    constexpr std::size_t kOverlaid = 6;
    // std::map sorts by key, so order keeps devices in the order their first run appears, and the
    // charts follow the report's order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<SvgChart::Series>> byDevice;
    std::vector<const ResultRecord::Run*> all;
    for (const ResultRecord& file : files) {
        for (const ResultRecord::Run& run : file.runs) {
            const std::string key = ReportPage::deviceKey(run);
            // try_emplace adds an empty series list only for a new device key, and added tells
            // when to record that key in order.
            auto [at, added] = byDevice.try_emplace(key);
            if (added) {
                order.push_back(key);
            }
            at->second.push_back(
                {ReportMachines::dateText(file.timestamp) + " (" + file.label + ")", &run});
            all.push_back(&run);
        }
    }
    if (all.empty()) {
        return;
    }
    // The longest time of any run sets one time axis for all charts, so charts of different
    // devices line up along x.
    const double maxSeconds = SvgChart::axesFor(all).maxSeconds;
    html << "<h2>Timelines</h2>\n<p>Rays per second at each statistics update against the seconds "
            "since the run's start, on one time axis for every chart; runs of one device are drawn "
            "together, each median dashed, stalls as red dots.</p>\n";
    for (const std::string& key : order) {
        const std::vector<SvgChart::Series>& series = byDevice[key];
        std::vector<const ResultRecord::Run*> runs;
        for (const SvgChart::Series& s : series) {
            runs.push_back(s.run);
        }
        // The rate axis comes from this device's runs alone, and its time range is then replaced
        // by the page-wide one.
        SvgChart::Axes axes = SvgChart::axesFor(runs);
        axes.maxSeconds = maxSeconds;
        html << "<h3>" << orDash(series.front().run->deviceName) << "</h3>\n";
        // Example: 14 runs of one device give three charts of 6, 6 and 2 runs, all on the same
        // axes.
        for (std::size_t i = 0; i < series.size(); i += kOverlaid) {
            const std::vector<SvgChart::Series> chunk(
                series.begin() + std::ptrdiff_t(i),
                series.begin() + std::ptrdiff_t(std::min(series.size(), i + kOverlaid)));
            html << SvgChart::timeline(chunk, axes);
        }
    }
}

void sharedDevices(std::ostringstream& html, const ResultRecord::Run& run) {
    // A run with no shared devices adds no table.
    if (run.devices.empty()) {
        return;
    }
    html << "<div class=\"scroll\"><table class=\"shared\">\n<caption>The devices that shared "
            "every frame</caption>\n<tr><th>#</th><th>device</th><th>share of the samples</th>"
            "<th>Mrays/s shared</th><th>Mrays/s alone</th><th>work-group</th></tr>\n";
    for (std::size_t i = 0; i < run.devices.size(); ++i) {
        const ResultRecord::SharedDevice& d = run.devices[i];
        // The # column shows each entry's index in run.devices, counted from 0.
        html << "<tr><td>" << i << "</td><td>" << orDash(d.deviceName) << "</td><td class=\"num\">"
             << NumberText::fixed(d.sharePercent, 1) << "%</td><td class=\"num\">"
             << NumberText::fixed(d.sharedMraysPerSecond, 3) << "</td><td class=\"num\">"
             << (d.aloneMraysPerSecond ? NumberText::fixed(*d.aloneMraysPerSecond, 3)
                                       : std::string("-"))
             << "</td><td>" << orDash(d.workGroup) << "</td></tr>\n";
    }
    html << "</table></div>\n";
}

// A run's details. A device's thumbnail is shown once, with its first run that has one:
// `thumbnailShown` holds the devices shown so far.
void runSection(std::ostringstream& html, const ResultRecord& file, const ResultRecord::Run& run,
                const std::string& pageKernel, std::size_t machine,
                std::set<std::string>& thumbnailShown) {
    // The heading escapes the device name as it is, while the table's device row uses orDash, so
    // an empty name shows as a dash only in the table.
    html << "<section class=\"run\">\n<h3>" << esc(run.deviceName) << ": " << esc(scoreText(run))
         << "</h3>\n<div class=\"headline\">\n<table>\n";
    row(html, "run", esc(file.label));
    row(html, "date", orDash(ReportMachines::dateText(file.timestamp)));
    // machine is the index machinesSection stored for this file, so this title matches the one in
    // the Machines section.
    row(html, "machine", esc(ReportMachines::title(machine, file)));
    row(html, "score (median)", esc(scoreText(run)));
    row(html, "95% interval of the median", esc(intervalText(run)));
    row(html, "device",
        orDash(run.deviceName) + " (" + orDash(run.deviceType) + ", " + orDash(run.platform) + ")");
    row(html, "driver", orDash(run.driverVersion));
    // Only the window source is marked; any other source adds nothing after the version.
    row(html, "raymeter",
        orDash(file.raymeterVersion) + (file.source == "window" ? " (window)" : ""));
    const std::string& kernel = run.kernelSha256.empty() ? file.kernelSha256 : run.kernelSha256;
    // The hash appears only when it differs from the one in the summary. When runs differ,
    // pageKernel is empty and each run that records a hash shows it.
    if (kernel != pageKernel) {
        row(html, "kernel SHA-256", "<code>" + orDash(kernel) + "</code>");
    }
    row(html, "kernel options", "<code>" + orDash(run.kernelOptions) + "</code>");
    row(html, "length", orDash(RunConditions::lengthText(run)));
    row(html, "warm-up", esc(RunConditions::warmupText(run)));
    row(html, "validation", orDash(run.validation));
    row(html, "stability",
        orDash(run.stability) + (run.stabilityPercent
                                     ? " (" + NumberText::fixed(*run.stabilityPercent, 1) + "%)"
                                     : ""));
    row(html, "caveats", caveatsCell(file, run));
    row(html, "machine load", orDash(RunConditions::loadText(run)));
    row(html, "energy", orDash(RunConditions::energyText(run)));
    if (run.timeWeightedMraysPerSecond) {
        row(html, "time-weighted rate",
            NumberText::fixed(*run.timeWeightedMraysPerSecond, 3) +
                " Mrays/s (the scored rays over the scored time)");
    }
    if (run.scoreToTimersRatio) {
        row(html, "score / device timers",
            NumberText::fixed(*run.scoreToTimersRatio, 3) +
                (run.scoreAboveTimers ? " (the score is above the device's own timers)" : ""));
    }
    row(html, "stalls", std::to_string(run.stalledUpdates) + " updates not scored");
    html << "</table>\n";
    const std::string device = ReportPage::deviceKey(run);
    // The lookup is skipped for a device already shown, so thumbnailPng runs only while the device
    // still needs an image; an empty result means this run has no usable thumbnail.
    const std::string png =
        thumbnailShown.count(device) != 0 ? std::string() : ResultFile::thumbnailPng(run);
    if (!png.empty()) {
        // The device is marked only after a usable image, so when an earlier run had none, a later
        // run of the same device can still show one.
        thumbnailShown.insert(device);
        // The PNG bytes go inline as a base64 data URI, the only image source the page's content
        // policy admits.
        html << "<figure><img class=\"thumbnail\" width=\"" << Thumbnail::kWidth << "\" height=\""
             << Thumbnail::kHeight << "\" alt=\"a frame rendered by " << esc(run.deviceName)
             << "\" src=\"data:image/png;base64,"
             << QByteArray::fromStdString(png).toBase64().toStdString() << "\"></figure>\n";
    } else if (thumbnailShown.count(device) != 0) {
        html << "<figure class=\"nothumb\">thumbnail shown with this device's first run</figure>\n";
    } else {
        html << "<figure class=\"nothumb\">no thumbnail in this result file</figure>\n";
    }
    html << "</div>\n";
    sharedDevices(html, run);
    html << "</section>\n";
}

// The kernel every run used, or empty when they differ (each run then names its own).
std::string commonKernel(const std::vector<ResultRecord>& files) {
    // Uses the run's hash when it has one, else the file's, the same choice runSection makes, so
    // the summary and the per-run rows agree.
    std::string common;
    for (const ResultRecord& file : files) {
        for (const ResultRecord::Run& run : file.runs) {
            const std::string& kernel =
                run.kernelSha256.empty() ? file.kernelSha256 : run.kernelSha256;
            if (common.empty()) {
                common = kernel;
            } else if (kernel != common) {
                // On any disagreement the function returns empty, so the summary names no hash and
                // each run section shows its own.
                return {};
            }
        }
    }
    return common;
}

} // namespace

const char* ReportPage::thumbnailNote() {
    return "Each thumbnail is a small frame that the run's device rendered at many samples per "
           "pixel after the run, so it shows the scene's real colours; the benchmark window "
           "renders one sample per pixel, which leaves its image mostly magenta by design.";
}

std::string ReportPage::deviceKey(const ResultRecord::Run& run) {
    // Joining id and name with a newline keeps two devices apart when either differs, such as two
    // cards of one model with different ids.
    return run.deviceId + '\n' + run.deviceName;
}

void ReportPage::keepOneThumbnailPerDevice(ResultRecord& file,
                                           std::set<std::string>& devicesWithOne) {
    // devicesWithOne is shared across the files read so far, so the first run in reading order
    // with a usable thumbnail keeps it for its device.
    for (ResultRecord::Run& run : file.runs) {
        if (run.thumbnailBase64.empty()) {
            continue;
        }
        const std::string device = deviceKey(run);
        if (devicesWithOne.count(device) != 0 || ResultFile::thumbnailPng(run).empty()) {
            // A run that loses its thumbnail here frees the encoded image at once, so the files
            // read this way hold at most one thumbnail per device.
            run.thumbnailBase64 = std::string(); // not shown: its memory goes now
        } else {
            devicesWithOne.insert(device);
        }
    }
}

ResultRecord ReportPage::read(const std::string& path, const std::string& label,
                              std::set<std::string>& devicesWithOne) {
    // The first read skips thumbnails, so a file whose devices all have one already is never held
    // with its images.
    ResultRecord file = ResultFile::read(path, label, ResultFile::Reading::kWithoutThumbnails);
    // A second, full read happens only if some run's device still lacks a thumbnail. That read
    // then replaces the first and is pruned to the thumbnails still needed.
    const bool wanted = std::any_of(file.runs.begin(), file.runs.end(), [&](const auto& run) {
        return devicesWithOne.count(deviceKey(run)) == 0;
    });
    if (wanted) {
        file = ResultFile::read(path, label);
        keepOneThumbnailPerDevice(file, devicesWithOne);
    }
    return file;
}

std::string ReportPage::html(const Contents& contents) {
    // Counted once up front because it decides whether the Scores and Ranking sections are
    // written.
    const std::size_t runCount = ReportMachines::runCount(contents.files);
    std::ostringstream html;
    // The content security policy admits only inline styles and data: images, so the embedded
    // thumbnails and styles render while nothing is fetched from elsewhere.
    html << R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>raymeter report</title>
<style>
body { font-family: sans-serif; margin: 1.5em auto; max-width: 62em; color: #222; padding: 0 1em; }
h1 { margin-bottom: 0.2em; }
h3 { margin-bottom: 0.4em; }
section.run, section.machine { border-top: 1px solid #ccc; margin-top: 1.5em; }
.headline { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
.headline table, table.facts { border-collapse: collapse; font-size: 0.9em; }
.headline th, table.facts th { text-align: left; padding: 2px 10px 2px 0; color: #555; font-weight: normal; vertical-align: top; }
.headline td, table.facts td { padding: 2px 0; overflow-wrap: anywhere; }
.scroll { overflow-x: auto; margin: 0.6em 0; }
table.runs, table.compare, table.shared, table.ranking { border-collapse: collapse; font-size: 0.9em; }
table.runs th, table.runs td, table.compare th, table.compare td, table.shared th, table.shared td, table.ranking th, table.ranking td { border-bottom: 1px solid #ddd; padding: 3px 8px; text-align: left; vertical-align: top; }
table td.num, table.ranking td { text-align: right; white-space: nowrap; }
td small.date { white-space: nowrap; }
table.ranking td:nth-child(2) { text-align: left; white-space: normal; }
caption { text-align: left; color: #555; padding-bottom: 3px; }
small { color: #666; }
.caveat { color: #a04000; }
figure { margin: 0; }
.nothumb { width: 320px; max-width: 100%; height: 184px; background: #eee; color: #777; text-align: center; line-height: 184px; }
img.thumbnail { max-width: 100%; height: auto; }
svg { max-width: 100%; height: auto; display: block; margin: 0.4em 0; }
@media (max-width: 720px) {
  table.cards, table.cards tbody, table.cards tr, table.cards td { display: block; }
  table.cards tr.head { display: none; }
  table.cards tr { border-bottom: 1px solid #ccc; padding: 4px 0; }
  table.cards td, table.cards td.num { border: none; padding: 1px 0; text-align: left; white-space: normal; }
  table.cards td::before { content: attr(data-label) ": "; color: #555; }
}
</style>
</head>
<body>
<h1>raymeter report</h1>
)";
    html << "<p>" << ReportMachines::countsText(contents.files)
         << "; scores are the median rays per second of the scored updates, in millions. Made "
            "by raymeter "
         << esc(std::string(kVersion)) << ".";
    // Computed before any run section because each one compares its run's hash against it.
    const std::string pageKernel = commonKernel(contents.files);
    if (!pageKernel.empty()) {
        html << " Every run used the kernel with SHA-256 <code>" << esc(pageKernel) << "</code>.";
    }
    html << "</p>\n";
    std::map<const ResultRecord*, std::size_t> machineOf;
    machinesSection(html, contents.files, machineOf);
    // The bar chart and the ranking need at least two runs; with one run both sections are left
    // out.
    if (runCount >= 2) {
        std::vector<SvgChart::Bar> bars;
        for (const ResultRecord& file : contents.files) {
            for (const ResultRecord::Run& run : file.runs) {
                bars.push_back({ReportMachines::dateText(file.timestamp), file.label,
                                run.deviceName, run.score, run.intervalLow, run.intervalHigh,
                                run.scoreValid});
            }
        }
        html << "<h2>Scores</h2>\n" << SvgChart::scoreBars(bars);
        html << "<h2>Ranking by device</h2>\n<div class=\"scroll\"><table class=\"ranking\">\n"
                "<tr><th>rank</th><th>device</th><th>runs</th><th>median</th><th>min</th>"
                "<th>max</th><th>spread</th></tr>\n";
        std::size_t rank = 0;
        for (const FleetRanking::Group& group : contents.ranking) {
            // rank counts only groups with a median, so a group without a valid score gets a dash
            // and takes no number; rows keep the order of contents.ranking.
            html << "<tr><td>" << (group.median ? std::to_string(++rank) : std::string("-"))
                 << "</td><td>" << esc(group.deviceName) << "</td><td>" << group.runs;
            if (group.unscored > 0) {
                html << " (" << group.unscored << " without a valid score)";
            }
            html << "</td>";
            if (group.median) {
                html << "<td>" << NumberText::fixed(*group.median, 3) << "</td><td>"
                     << NumberText::fixed(group.min, 3) << "</td><td>"
                     << NumberText::fixed(group.max, 3) << "</td><td>"
                     << NumberText::fixed(group.spreadPercent, 1) << "%</td>";
            } else {
                html << "<td>-</td><td>-</td><td>-</td><td>-</td>";
            }
            html << "</tr>\n";
        }
        html << "</table></div>\n<p>Spread: the range of the scores of one device across runs, in "
                "percent of their median.</p>\n";
    }
    comparisonSection(html, contents);
    timelinesSection(html, contents.files);
    html << "<h2>Runs</h2>\n<p>" << thumbnailNote() << "</p>\n";
    // Starts empty so that each device's first run with a usable image shows it in the run
    // sections below.
    std::set<std::string> thumbnailShown;
    for (const ResultRecord& file : contents.files) {
        for (const ResultRecord::Run& run : file.runs) {
            // machineOf[&file] finds the index machinesSection stored, since that section placed
            // every file.
            runSection(html, file, run, pageKernel, machineOf[&file], thumbnailShown);
        }
    }
    html << "</body>\n</html>\n";
    return html.str();
}

} // namespace raymeter
