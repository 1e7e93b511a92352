#pragma once

#include "host/exports/report_comparison.hpp"
#include "host/results/fleet_ranking.hpp"
#include "host/results/result_file.hpp"

#include <set>
#include <string>
#include <vector>

namespace raymeter {

// `report --html`: one self-contained HTML page of result files that a person can attach or
// post: each machine's system once with a table of its runs (score, interval, length, caveats),
// the scores by device and date, the ranking, the comparison with the baseline as a table, the
// timelines on one time axis (a device's runs overlaid), and each run's details with a shared
// run's devices and shares. It loads nothing and runs no script (a Content-Security-Policy that
// allows only inline styles and data: images says so to the browser too): the charts are inline SVG
// (SvgChart), the thumbnails embedded PNG. Every text from the files is escaped (MarkupText).
class ReportPage {
  public:
    struct Contents {
        std::vector<ResultRecord> files; // the baseline first
        // The runs compared with the baseline (ReportComparison::rows of `files`); may be empty.
        std::vector<ReportComparison::Row> comparisons;
        std::vector<FleetRanking::Group> ranking;
    };

    static std::string html(const Contents& contents);

    // A device as the page tells devices apart: its id and name.
    static std::string deviceKey(const ResultRecord::Run& run);
    // The page shows one thumbnail per device, the first that is a thumbnail. Reads a file for
    // the page: without thumbnails when every device of it has one already (`devicesWithOne`),
    // else whole, keeping the thumbnails of the devices that had none. So a report of many runs
    // reads and holds one picture per device.
    static ResultRecord read(const std::string& path, const std::string& label,
                             std::set<std::string>& devicesWithOne);
    // Drops the thumbnails of `file` whose device has one, or that are none; adds the devices
    // whose thumbnail it keeps to `devicesWithOne`.
    static void keepOneThumbnailPerDevice(ResultRecord& file,
                                          std::set<std::string>& devicesWithOne);

    // The one sentence under the thumbnails.
    static const char* thumbnailNote();
};

} // namespace raymeter
