#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// Compares the per-update throughput of two runs: the change of the median in percent with
// a 95% interval, and whether the change is larger than the runs' own noise.
//
// The interval comes from a bootstrap of the median ratio: both runs are resampled in
// circular blocks of consecutive updates (block length about the square root of the count),
// so that the slow drifts within a run widen the interval as they should; updates next to
// each other are not independent. A fixed seed makes the result the same on every call.
//
// A run of more than kMaxResampled updates (about 45 minutes at six updates a second) is
// resampled from every k-th update, the fewest k that leave at most kMaxResampled; its median
// itself is always that of every update. Neighbouring updates, a sixth of a second apart, are
// strongly correlated, and what widens the interval of a long run's median is its slow drift
// (clocks, heat), which the thinned updates keep: a 24-hour run's 518,400 updates add nothing
// to the interval that 16,200 of them, one every 5.3 s, do not show. With fewer values carrying
// the noise, thinning widens the interval rather than narrowing it. The interval found on the
// thinned updates is moved by the difference between the two medians (every update's and the
// thinned ones'), so that it is placed around the median reported. Resampling all of them would
// take minutes.
class RunComparison {
  public:
    static constexpr int kResamples = 4000;
    static constexpr std::uint64_t kSeed = 0x5eed'2026'0001ULL;
    static constexpr std::size_t kMinValues = 2;        // per run, for an interval
    static constexpr std::size_t kMaxResampled = 16384; // per run; beyond it, thinned

    enum class Verdict {
        Faster,       // the whole interval lies above 0
        Slower,       // the whole interval lies below 0
        NoDifference, // the interval holds 0
        TooFewValues, // a run has fewer than kMinValues values (or a zero median)
    };

    struct Result {
        double baselineMedian = 0.0;
        double currentMedian = 0.0;
        double changePercent = 0.0; // (current / baseline - 1) * 100
        double lowPercent = 0.0;    // the 95% interval of changePercent
        double highPercent = 0.0;
        Verdict verdict = Verdict::TooFewValues;
    };

    static Result compare(const std::vector<double>& baseline, const std::vector<double>& current);

    // The 95% interval of one run's median, by the same block bootstrap; nullopt with fewer
    // than kMinValues values.
    struct Interval {
        double low = 0.0;
        double high = 0.0;
    };
    static std::optional<Interval> medianInterval(const std::vector<double>& values);

    // "faster", "slower", "no difference beyond noise", "too few updates to compare".
    static std::string verdictText(Verdict verdict);
};

} // namespace raymeter
