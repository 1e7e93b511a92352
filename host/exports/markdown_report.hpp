#pragma once

#include "host/exports/report_comparison.hpp"
#include "host/results/fleet_ranking.hpp"
#include "host/results/result_file.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// `report --markdown`: the report as GitHub-flavoured Markdown to paste into a bug report or a
// forum post: a table of each machine's system and its runs (score, interval, length, caveats),
// the ranking and the comparison with the baseline as pipe tables. Text from the files is
// escaped (`cell`), so a device name cannot end a cell, start a code span, a link or HTML.
// Numbers are written without the locale.
class MarkdownReport {
  public:
    struct Contents {
        const std::vector<ResultRecord>& files; // the baseline first
        const std::vector<ReportComparison::Row>& comparisons;
        const std::vector<FleetRanking::Group>& ranking;
    };

    static std::string text(const Contents& contents);

    // Text made inert for a table cell or after a heading's marker: each character that
    // Markdown or its tables treat specially inside a line gets a backslash, line breaks and tabs
    // become spaces, other control characters U+FFFD.
    static std::string cell(std::string_view text);
};

} // namespace raymeter
