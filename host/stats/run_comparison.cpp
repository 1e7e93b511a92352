#include "host/stats/run_comparison.hpp"

#include "host/stats/median.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace raymeter {

namespace {

// One circular-block resample of `values`, of the same length.
std::vector<double> resample(const std::vector<double>& values, std::size_t block,
                             std::mt19937_64& random) {
    std::vector<double> out;
    out.reserve(values.size());
    while (out.size() < values.size()) {
        // The modulo's bias is below 1e-15 for any count a run can have.
        const std::size_t start = static_cast<std::size_t>(random() % values.size());
        for (std::size_t i = 0; i < block && out.size() < values.size(); ++i) {
            out.push_back(values[(start + i) % values.size()]);
        }
    }
    return out;
}

std::size_t blockLength(std::size_t count) {
    return std::max<std::size_t>(1,
                                 static_cast<std::size_t>(std::lround(std::sqrt(double(count)))));
}

// The value at quantile q of sorted values.
double quantile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * double(sorted.size() - 1) + 0.5)];
}

} // namespace

std::optional<RunComparison::Interval>
RunComparison::medianInterval(const std::vector<double>& values) {
    if (values.size() < kMinValues) {
        return std::nullopt;
    }
    std::mt19937_64 random(kSeed);
    const std::size_t block = blockLength(values.size());
    std::vector<double> medians;
    medians.reserve(kResamples);
    for (int i = 0; i < kResamples; ++i) {
        medians.push_back(median(resample(values, block, random)));
    }
    std::sort(medians.begin(), medians.end());
    return Interval{quantile(medians, 0.025), quantile(medians, 0.975)};
}

RunComparison::Result RunComparison::compare(const std::vector<double>& baseline,
                                             const std::vector<double>& current) {
    Result result;
    result.baselineMedian = median(baseline);
    result.currentMedian = median(current);
    if (baseline.size() < kMinValues || current.size() < kMinValues ||
        !(result.baselineMedian > 0.0)) {
        result.verdict = Verdict::TooFewValues;
        return result;
    }
    result.changePercent = (result.currentMedian / result.baselineMedian - 1.0) * 100.0;

    std::mt19937_64 random(kSeed);
    const std::size_t baseBlock = blockLength(baseline.size());
    const std::size_t currentBlock = blockLength(current.size());
    std::vector<double> changes;
    changes.reserve(kResamples);
    for (int i = 0; i < kResamples; ++i) {
        const double b = median(resample(baseline, baseBlock, random));
        const double c = median(resample(current, currentBlock, random));
        if (b > 0.0) {
            changes.push_back((c / b - 1.0) * 100.0);
        }
    }
    if (changes.empty()) {
        result.verdict = Verdict::TooFewValues;
        return result;
    }
    std::sort(changes.begin(), changes.end());
    result.lowPercent = quantile(changes, 0.025);
    result.highPercent = quantile(changes, 0.975);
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
        break;
    }
    return "too few scored updates to compare";
}

} // namespace raymeter
