#pragma once

#include "host/results/result_file.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// `report --csv`: a table for spreadsheets (RFC 4180, UTF-8, a header row, CRLF line ends),
// one row per device run, or with the timeline one row per statistics update. Numbers are
// written without the locale. A text cell that a spreadsheet would take for a formula
// (starting with '=', '+', '-', '@', a tab or a carriage return) gets a leading apostrophe.
class ReportCsv {
  public:
    static std::string runs(const std::vector<ResultRecord>& files);
    static std::string timeline(const std::vector<ResultRecord>& files);

    // One quoted text cell, neutralised.
    static std::string cell(std::string_view text);
};

} // namespace raymeter
