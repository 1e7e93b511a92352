#pragma once

#include "cli/command_options.hpp"
#include "host/results/result_file.hpp"

#include <iosfwd>
#include <optional>

namespace raymeter {

// `raymeter compare` and `bench --compare`: prints the ComparisonReport of two result files
// and turns a slower run into the exit status.
class CompareCommand {
  public:
    // Reads both files and reports. Throws Failure with status 2 for a file that cannot be
    // read or holds no device in common with the other, and with status 4 (after the report)
    // when failIfSlower is set and a run is slower than its baseline by more than that many
    // percent beyond noise: the whole 95% interval lies below -failIfSlower.
    static int run(const CompareOptions& options, std::ostream& out);

    // The report for contents already read; the same statuses as run().
    static int report(const ResultRecord& baseline, const ResultRecord& current,
                      std::optional<double> failIfSlower, std::ostream& out);
};

} // namespace raymeter
