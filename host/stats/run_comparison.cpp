/*
 * Puts a 95% interval on a run's median, or on the percent change between two runs' medians, by
 * block bootstrap. Sample first cuts each run to at most kMaxResampled values. Resampler then
 * draws same-length resamples of consecutive blocks and returns their medians. selectQuantile
 * takes the 2.5% and 97.5% points of those medians or changes. Each entry point seeds a fresh
 * generator with kSeed.
 */
#include "host/stats/run_comparison.hpp"

#include "host/stats/median.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace raymeter {

namespace {

// The values a run is resampled from: all of them, or every k-th of a run longer than
// kMaxResampled, with the median of the values resampled.
struct Sample {
    std::vector<double> values;
    double median = 0.0;
    bool thinned = false;

    explicit Sample(const std::vector<double>& all) {
        // step is the count divided by kMaxResampled, rounded up. For example, 20,000 values give
        // step 2 and keep 10,000, and 16,384 or fewer give step 1 and keep all.
        const std::size_t step =
            (all.size() + RunComparison::kMaxResampled - 1) / RunComparison::kMaxResampled;
        if (step <= 1) {
            values = all;
        } else {
            thinned = true;
            values.reserve(all.size() / step + 1);
            for (std::size_t i = 0; i < all.size(); i += step) {
                values.push_back(all[i]);
            }
        }
        median = raymeter::median(values);
    }
};

// Circular-block resamples of one run's values, of the same length, into one buffer.
class Resampler {
  public:
    // values_ is a reference, so the vector passed in must outlive the Resampler; in both callers
    // the Sample is declared first. The block is sqrt(count) rounded, at least 1: 10 values give
    // blocks of 3.
    explicit Resampler(const std::vector<double>& values)
        : values_(values),
          block_(std::max<std::size_t>(
              1, static_cast<std::size_t>(std::lround(std::sqrt(double(values.size())))))) {
        buffer_.reserve(values.size());
    }

    // The median of the next resample.
    double nextMedian(std::mt19937_64& random) {
        const std::size_t n = values_.size();
        buffer_.clear();
        while (buffer_.size() < n) {
            // The modulo's bias is below 1e-15 for any count a run can have.
            const std::size_t start = static_cast<std::size_t>(random() % n);
            // The last block is cut to fill exactly n values: with n = 10 and blocks of 3, the
            // fourth block has length 1.
            const std::size_t length = std::min(block_, n - buffer_.size());
            // The block, wrapping round the end of the run.
            const std::size_t first = std::min(length, n - start);
            const auto at = values_.begin() + static_cast<std::ptrdiff_t>(start);
            buffer_.insert(buffer_.end(), at, at + static_cast<std::ptrdiff_t>(first));
            buffer_.insert(buffer_.end(), values_.begin(),
                           values_.begin() + static_cast<std::ptrdiff_t>(length - first));
        }
        return selectMedian(buffer_);
    }

  private:
    const std::vector<double>& values_;
    const std::size_t block_;
    std::vector<double> buffer_;
};

// The value at quantile q of `values` (the one a sorted copy has there), reordering them.
double selectQuantile(std::vector<double>& values, double q) {
    // The index is q*(count-1) rounded half up: for 4000 medians, 0.025 gives 100 and 0.975 gives
    // 3899. A second call works on the order the first left, which nth_element accepts.
    const auto at =
        values.begin() + static_cast<std::ptrdiff_t>(q * double(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

std::optional<RunComparison::Interval>
RunComparison::medianInterval(const std::vector<double>& values) {
    if (values.size() < kMinValues) {
        return std::nullopt;
    }
    const Sample sample(values);
    const double shift = sample.thinned ? median(values) - sample.median : 0.0;
    std::mt19937_64 random(kSeed);
    Resampler resampler(sample.values);
    std::vector<double> medians;
    medians.reserve(kResamples);
    for (int i = 0; i < kResamples; ++i) {
        medians.push_back(resampler.nextMedian(random));
    }
    const double low = selectQuantile(medians, 0.025);
    const double high = selectQuantile(medians, 0.975);
    return Interval{low + shift, high + shift};
}

RunComparison::Result RunComparison::compare(const std::vector<double>& baseline,
                                             const std::vector<double>& current) {
    Result result;
    result.baselineMedian = median(baseline);
    result.currentMedian = median(current);
    // The negated test also sends a NaN, zero or negative baseline median here, so the division
    // below never sees a zero.
    if (baseline.size() < kMinValues || current.size() < kMinValues ||
        !(result.baselineMedian > 0.0)) {
        result.verdict = Verdict::TooFewValues;
        return result;
    }
    result.changePercent = (result.currentMedian / result.baselineMedian - 1.0) * 100.0;

    const Sample baseSample(baseline);
    const Sample currentSample(current);
    const double shift =
        (baseSample.thinned || currentSample.thinned) && baseSample.median > 0.0
            ? result.changePercent - (currentSample.median / baseSample.median - 1.0) * 100.0
            : 0.0;
    std::mt19937_64 random(kSeed);
    Resampler base(baseSample.values);
    Resampler now(currentSample.values);
    std::vector<double> changes;
    changes.reserve(kResamples);
    for (int i = 0; i < kResamples; ++i) {
        // Both resamplers draw from one generator in turn, baseline first; swapping these calls
        // would change every interval.
        const double b = base.nextMedian(random);
        const double c = now.nextMedian(random);
        // Resamples whose baseline median is not positive are dropped; if all are, the verdict
        // below is TooFewValues.
        if (b > 0.0) {
            changes.push_back((c / b - 1.0) * 100.0);
        }
    }
    if (changes.empty()) {
        result.verdict = Verdict::TooFewValues;
        return result;
    }
    result.lowPercent = selectQuantile(changes, 0.025) + shift;
    result.highPercent = selectQuantile(changes, 0.975) + shift;
    // For example, baseline 200 and current 210 give changePercent 5. An interval of 1 to 9 is
    // Faster, and one of -2 to 9 is NoDifference.
    result.verdict = result.lowPercent > 0.0    ? Verdict::Faster
                     : result.highPercent < 0.0 ? Verdict::Slower
                                                : Verdict::NoDifference;
    return result;
}

std::string RunComparison::verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Faster:
        return "faster";
    case Verdict::Slower:
        return "slower";
    case Verdict::NoDifference:
        return "no difference beyond noise";
    case Verdict::TooFewValues:
        // break lets the return after the switch also answer any value outside the four named
        // ones.
        break;
    }
    return "too few scored updates to compare";
}

} // namespace raymeter
