#pragma once

#include "host/results/result_file.hpp"
#include "host/stats/run_comparison.hpp"

#include <string>
#include <vector>

namespace raymeter {

// The comparison of a report's runs with its baseline as rows for a table (the page and the
// Markdown): every run of every other file that has a baseline run, paired as `compare` pairs
// them (ComparisonReport::pairs), with both medians, the change in percent and its 95% interval.
class ReportComparison {
  public:
    struct Row {
        const ResultRecord* baselineFile = nullptr;
        const ResultRecord::Run* baseline = nullptr;
        const ResultRecord* currentFile = nullptr;
        const ResultRecord::Run* current = nullptr;
        RunComparison::Result result;
        // Why the figures alone give no verdict (ComparisonReport::doubts); empty when they do.
        std::vector<std::string> doubts;
    };

    // `files` with the baseline first; rows point into it.
    static std::vector<Row> rows(const std::vector<ResultRecord>& files);

    // "+1.2%" (a change that rounds to nothing has no sign).
    static std::string percent(double value);
    // "+1.2% (95%: -0.3% to +2.7%)", or why there is none.
    static std::string changeText(const Row& row);
    // "faster", "slower", "no difference beyond noise", or "none (the current run was
    // interrupted; the figures alone: faster)"; a side whose machine was busy is named
    // ("faster; the current run's machine was busy").
    static std::string verdictText(const Row& row);
    // "+1.2% to +2.7%", or "-" when not computed.
    static std::string intervalText(const Row& row);
};

} // namespace raymeter
