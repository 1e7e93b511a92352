#include "cli/compare_command.hpp"

#include "host/bench/result_history.hpp"
#include "host/results/comparison_report.hpp"
#include "host/stats/number_text.hpp"
#include "platform/os/failure.hpp"

#include <ostream>

namespace raymeter {

int CompareCommand::run(const CompareOptions& options, std::ostream& out) {
    // Either may be a file or a run of the history ("last~1", an id).
    // A comparison shows neither the runs' pictures nor their own intervals.
    const ResultRecord baseline =
        ResultFile::read(ResultHistory::resolve(options.baseline), ResultFile::Reading::kListing);
    const ResultRecord current =
        ResultFile::read(ResultHistory::resolve(options.current), ResultFile::Reading::kListing);
    return report(baseline, current, options.failIfSlower, out);
}

int CompareCommand::report(const ResultRecord& baseline, const ResultRecord& current,
                           std::optional<double> failIfSlower, std::ostream& out) {
    const ComparisonReport::Outcome outcome =
        ComparisonReport::compare(baseline, current, failIfSlower);
    out << outcome.text << std::flush;
    if (!outcome.tooSlow.empty()) {
        throw Failure("slower than the baseline by more than " + NumberText::format(*failIfSlower) +
                          "% beyond noise on " + ComparisonReport::joined(outcome.tooSlow),
                      kExitSlower);
    }
    return kExitSuccess;
}

} // namespace raymeter
