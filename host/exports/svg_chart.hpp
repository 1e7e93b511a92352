#pragma once

#include "host/results/result_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// The report page's charts as inline SVG text, written here rather than by a plotting library:
// the page must load nothing and run no script, every text in it comes from a result file and
// must be escaped exactly once, and the output is a small, stable text that tests can read.
// Numbers are written without the locale.
class SvgChart {
  public:
    // A run's rays per second per update against the run's seconds, the warm-up shaded, the
    // stalled updates marked and the median as a dashed line.
    static std::string timeline(const ResultRecord::Run& run, int width = 760, int height = 220);

    struct Bar {
        std::string label;  // which run (a history id or file name)
        std::string device; // bars are grouped by it
        std::optional<double> score;
        std::optional<double> low; // the 95% interval of the median
        std::optional<double> high;
        bool valid = true;
    };
    // The scores as horizontal bars with their intervals, grouped by device (groups in the
    // order their device first appears).
    static std::string scoreBars(const std::vector<Bar>& bars, int width = 760);

    // A text cut to at most `bytes` bytes at a character boundary, with "..." when cut.
    static std::string shortened(const std::string& text, std::size_t bytes);
};

} // namespace raymeter
