#include "host/exports/report_page.hpp"

#include "build_config.hpp"
#include "host/exports/markup_text.hpp"
#include "host/exports/svg_chart.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/number_text.hpp"

#include <QByteArray>

#include <algorithm>
#include <set>
#include <sstream>

namespace raymeter {

namespace {

std::string esc(const std::string& text) {
    return MarkupText::escape(text);
}

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : esc(text);
}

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

std::string intervalText(const ResultRecord::Run& run) {
    if (!run.intervalLow || !run.intervalHigh) {
        return "-";
    }
    return NumberText::fixed(*run.intervalLow, 3) + " to " +
           NumberText::fixed(*run.intervalHigh, 3) + " Mrays/s";
}

void row(std::ostringstream& html, const char* name, const std::string& escapedValue) {
    html << "<tr><th>" << name << "</th><td>" << escapedValue << "</td></tr>\n";
}

// A run's section. A device's thumbnail is shown once, with its first run that has one:
// `thumbnailShown` holds the devices shown so far.
void runSection(std::ostringstream& html, const ResultRecord& file, const ResultRecord::Run& run,
                std::set<std::string>& thumbnailShown) {
    html << "<section class=\"run\">\n<h3>" << esc(run.deviceName) << ": " << esc(scoreText(run))
         << "</h3>\n<div class=\"headline\">\n<table>\n";
    row(html, "run", esc(file.label));
    row(html, "score (median)", esc(scoreText(run)));
    row(html, "95% interval of the median", esc(intervalText(run)));
    row(html, "device",
        orDash(run.deviceName) + " (" + orDash(run.deviceType) + ", " + orDash(run.platform) + ")");
    row(html, "driver", orDash(run.driverVersion));
    row(html, "operating system",
        orDash(file.operatingSystem) + ", " + orDash(file.kernel) + ", " + orDash(file.machine));
    row(html, "processor", orDash(file.processor));
    row(html, "raymeter",
        orDash(file.raymeterVersion) + (file.source == "window" ? " (window)" : ""));
    row(html, "kernel SHA-256",
        "<code>" + orDash(run.kernelSha256.empty() ? file.kernelSha256 : run.kernelSha256) +
            "</code>");
    row(html, "kernel options", "<code>" + orDash(run.kernelOptions) + "</code>");
    row(html, "date (UTC)", orDash(file.timestamp));
    row(html, "validation", orDash(run.validation));
    row(html, "stability",
        orDash(run.stability) + (run.stabilityPercent
                                     ? " (" + NumberText::fixed(*run.stabilityPercent, 1) + "%)"
                                     : ""));
    if (run.interrupted || file.interrupted) {
        row(html, "note", "interrupted: the score covers what was measured");
    }
    row(html, "stalls", std::to_string(run.stalledUpdates) + " updates not scored");
    html << "</table>\n";
    const std::string device = ReportPage::deviceKey(run);
    const std::string png =
        thumbnailShown.count(device) != 0 ? std::string() : ResultFile::thumbnailPng(run);
    if (!png.empty()) {
        thumbnailShown.insert(device);
        html << "<figure><img class=\"thumbnail\" width=\"" << Thumbnail::kWidth << "\" height=\""
             << Thumbnail::kHeight << "\" alt=\"a frame rendered by " << esc(run.deviceName)
             << "\" src=\"data:image/png;base64,"
             << QByteArray::fromStdString(png).toBase64().toStdString() << "\"></figure>\n";
    } else if (thumbnailShown.count(device) != 0) {
        html << "<figure class=\"nothumb\">thumbnail shown with this device's first run</figure>\n";
    } else {
        html << "<figure class=\"nothumb\">no thumbnail in this result file</figure>\n";
    }
    html << "</div>\n<h4>Rays per second per update</h4>\n"
         << SvgChart::timeline(run) << "</section>\n";
}

} // namespace

const char* ReportPage::thumbnailNote() {
    return "Each thumbnail is a small frame that the run's device rendered at many samples per "
           "pixel after the run, so it shows the scene's real colours; the benchmark window "
           "renders one sample per pixel, which leaves its image mostly magenta by design.";
}

std::string ReportPage::deviceKey(const ResultRecord::Run& run) {
    return run.deviceId + '\n' + run.deviceName;
}

void ReportPage::keepOneThumbnailPerDevice(ResultRecord& file,
                                           std::set<std::string>& devicesWithOne) {
    for (ResultRecord::Run& run : file.runs) {
        if (run.thumbnailBase64.empty()) {
            continue;
        }
        const std::string device = deviceKey(run);
        if (devicesWithOne.count(device) != 0 || ResultFile::thumbnailPng(run).empty()) {
            run.thumbnailBase64 = std::string(); // not shown: its memory goes now
        } else {
            devicesWithOne.insert(device);
        }
    }
}

ResultRecord ReportPage::read(const std::string& path, const std::string& label,
                              std::set<std::string>& devicesWithOne) {
    ResultRecord file = ResultFile::read(path, label, ResultFile::Reading::kWithoutThumbnails);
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
    std::size_t runCount = 0;
    for (const ResultRecord& file : contents.files) {
        runCount += file.runs.size();
    }
    std::ostringstream html;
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
section.run { border-top: 1px solid #ccc; margin-top: 1.5em; }
.headline { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
.headline table { border-collapse: collapse; font-size: 0.9em; }
.headline th { text-align: left; padding: 2px 10px 2px 0; color: #555; font-weight: normal; }
.headline td { padding: 2px 0; word-break: break-all; }
figure { margin: 0; }
.nothumb { width: 320px; height: 184px; background: #eee; color: #777; text-align: center; line-height: 184px; }
table.ranking { border-collapse: collapse; }
table.ranking th, table.ranking td { border-bottom: 1px solid #ddd; padding: 3px 10px; text-align: right; }
table.ranking th:nth-child(2), table.ranking td:nth-child(2) { text-align: left; }
pre { background: #f4f4f4; padding: 0.8em; overflow-x: auto; }
svg { max-width: 100%; height: auto; }
</style>
</head>
<body>
<h1>raymeter report</h1>
)";
    html << "<p>" << contents.files.size() << " result file"
         << (contents.files.size() == 1 ? "" : "s") << ", " << runCount << " device run"
         << (runCount == 1 ? "" : "s")
         << "; scores are the median rays per second of the scored updates, in millions. Made "
            "by raymeter "
         << esc(std::string(kVersion)) << ".</p>\n";
    if (runCount >= 2) {
        std::vector<SvgChart::Bar> bars;
        for (const ResultRecord& file : contents.files) {
            for (const ResultRecord::Run& run : file.runs) {
                bars.push_back({file.label, run.deviceName, run.score, run.intervalLow,
                                run.intervalHigh, run.scoreValid});
            }
        }
        html << "<h2>Scores</h2>\n" << SvgChart::scoreBars(bars);
        html << "<h2>Ranking by device</h2>\n<table class=\"ranking\">\n<tr><th>rank</th>"
                "<th>device</th><th>runs</th><th>median</th><th>min</th><th>max</th>"
                "<th>spread</th></tr>\n";
        std::size_t rank = 0;
        for (const FleetRanking::Group& group : contents.ranking) {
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
        html << "</table>\n<p>Spread: the range of the scores of one device across runs, in "
                "percent of their median.</p>\n";
    }
    if (!contents.comparison.empty()) {
        html << "<h2>Comparison with the baseline, " << esc(contents.files.front().label)
             << "</h2>\n<pre>" << esc(contents.comparison) << "</pre>\n";
    }
    html << "<h2>Runs</h2>\n<p>" << thumbnailNote() << "</p>\n";
    std::set<std::string> thumbnailShown;
    for (const ResultRecord& file : contents.files) {
        for (const ResultRecord::Run& run : file.runs) {
            runSection(html, file, run, thumbnailShown);
        }
    }
    html << "</body>\n</html>\n";
    return html.str();
}

} // namespace raymeter
