#pragma once

#include "host/bench/fleet_ranking.hpp"
#include "host/bench/result_details.hpp"

#include <string>
#include <vector>

namespace raymeter {

// `report --html`: one self-contained HTML page of result files that a person can attach or
// post. It loads nothing and runs no script (a Content-Security-Policy that allows only inline
// styles and data: images says so to the browser too): the charts are inline SVG (SvgChart),
// the thumbnails embedded PNG. Every text from the files is escaped (MarkupText).
class ReportPage {
  public:
    struct Contents {
        std::vector<ResultDetails> files; // the baseline first
        std::string comparison;           // what `compare` prints for the runs; may be empty
        std::vector<FleetRanking::Group> ranking;
    };

    static std::string html(const Contents& contents);

    // The one sentence under the thumbnails.
    static const char* thumbnailNote();
};

} // namespace raymeter
