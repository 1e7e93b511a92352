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
    // Runs' rays per second per update against the seconds since each run's start, on axes
    // given by the caller so that several charts share them: the charts of one page share the
    // time axis, and runs that compare are overlaid in one chart, each in its colour with its
    // median dashed, its stalled updates marked and a legend. A chart of one run shades its
    // warm-up.
    struct Series {
        std::string label; // the legend's text, e.g. the run's date
        const ResultRecord::Run* run = nullptr;
    };
    struct Axes {
        double maxSeconds = 1.0;
        double maxMraysPerSecond = 0.0;
    };
    static std::string timeline(const std::vector<Series>& series, const Axes& axes,
                                int width = 760, int height = 220);
    // One run on axes of its own.
    static std::string timeline(const ResultRecord::Run& run, int width = 760, int height = 220);
    // Axes that hold every update of `runs`.
    static Axes axesFor(const std::vector<const ResultRecord::Run*>& runs);
    // The colour of the series at `index` in an overlaid chart.
    static const char* colour(std::size_t index);

    struct Bar {
        std::string label;  // which run of the device (its date)
        std::string title;  // shown on hover: the run's name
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
