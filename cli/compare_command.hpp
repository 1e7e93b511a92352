#pragma once

#include "command_line.hpp"
#include "result_file.hpp"

#include <iosfwd>
#include <optional>

namespace raymeter {

// `raymeter compare` and `bench --compare`: for each device run of the current result that
// the baseline also holds (the only run of each when both hold one; else the runs with the
// same device id), both medians, the change with its 95% interval (RunComparison) and the
// verdict, and a note for every recorded fact that differs (device, driver, kernel, kernel
// options, raymeter version).
class CompareCommand {
  public:
    // Reads both files and reports. Throws Failure with status 2 for a file that cannot be
    // read or holds no device in common with the other, and with status 4 (after the report)
    // when failIfSlower is set and a run is slower than its baseline by more than that many
    // percent beyond noise: the whole 95% interval lies below -failIfSlower.
    static int run(const CompareOptions& options, std::ostream& out);

    // The report for contents already read; the same statuses as run().
    static int report(const ResultFile::Contents& baseline, const ResultFile::Contents& current,
                      std::optional<double> failIfSlower, std::ostream& out);
};

} // namespace raymeter
