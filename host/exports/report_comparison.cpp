/*
 * Pairs each later file's runs with the baseline file's runs through ComparisonReport::pairs,
 * compares the scored values of each pair and collects the doubts, then formats the results for
 * table cells. Rows hold pointers into the given files, so that vector must outlive them.
 */
#include "host/exports/report_comparison.hpp"

#include "host/results/comparison_report.hpp"
#include "host/stats/number_text.hpp"

#include <utility>

namespace raymeter {

std::vector<ReportComparison::Row> ReportComparison::rows(const std::vector<ResultRecord>& files) {
    std::vector<Row> out;
    if (files.empty()) {
        return out;
    }
    const ResultRecord& baseline = files.front();
    // Starts at 1: the first file is the baseline and is not compared with itself.
    for (std::size_t i = 1; i < files.size(); ++i) {
        for (const ComparisonReport::Pair& pair : ComparisonReport::pairs(baseline, files[i])) {
            Row row;
            row.baselineFile = &baseline;
            row.baseline = pair.baseline;
            row.currentFile = &files[i];
            row.current = pair.current;
            row.result =
                RunComparison::compare(pair.baseline->scoredValues, pair.current->scoredValues);
            row.doubts =
                ComparisonReport::doubts(baseline, *pair.baseline, files[i], *pair.current);
            out.push_back(std::move(row));
        }
    }
    return out;
}

std::string ReportComparison::percent(double value) {
    std::string text = NumberText::fixed(value, 1);
    // A small negative change such as -0.04 rounds to "-0.0", which becomes "0.0" and then
    // "+0.0%".
    if (text == "-0.0") {
        text = "0.0";
    }
    // A non-negative text gets a '+', e.g. 1.23 gives "+1.2%" and -2.5 gives "-2.5%".
    return (text.starts_with('-') ? "" : "+") + text + "%";
}

std::string ReportComparison::intervalText(const Row& row) {
    if (row.result.verdict == RunComparison::Verdict::TooFewValues) {
        return "-";
    }
    return percent(row.result.lowPercent) + " to " + percent(row.result.highPercent);
}

std::string ReportComparison::changeText(const Row& row) {
    if (row.result.verdict == RunComparison::Verdict::TooFewValues) {
        return "not computed (each run needs at least " +
               std::to_string(RunComparison::kMinValues) + " scored updates)";
    }
    return percent(row.result.changePercent) + " (95%: " + intervalText(row) + ")";
}

std::string ReportComparison::verdictText(const Row& row) {
    std::string figures = RunComparison::verdictText(row.result.verdict);
    // A busy machine is named: its score may not be the device's alone.
    for (const auto& [run, which] :
         {std::pair{row.baseline, "baseline"}, std::pair{row.current, "current"}}) {
        // Each side whose machine was busy is added after the verdict, the baseline first.
        if (run->load.busy()) {
            figures += std::string("; the ") + which + " run's machine was busy";
        }
    }
    if (row.doubts.empty()) {
        return figures;
    }
    std::string why;
    for (const std::string& doubt : row.doubts) {
        // Each doubt is cut at its first ':', e.g. "x: detail" gives "x"; a doubt with no ':' is
        // kept whole.
        why += (why.empty() ? "" : "; ") + doubt.substr(0, doubt.find(':'));
    }
    // With any doubt there is no verdict; the verdict from the figures follows the reasons in
    // brackets.
    return "none (" + why + "; the figures alone: " + figures + ")";
}

} // namespace raymeter
