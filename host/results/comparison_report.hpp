#pragma once

#include "host/results/result_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// Two result files side by side: for each device run of the current result that the baseline
// also holds (the only run of each when both hold one; else the runs with the same device id),
// both medians, the change with its 95% interval (RunComparison) and the verdict, and a line
// for every recorded fact that differs (device, driver, kernel, kernel options, raymeter
// version). A run that was interrupted or failed validation (either side) is named in a note
// and gets no verdict of its own: "verdict: none (...; the figures alone: faster)", and it never
// counts as too slow. A side whose machine was busy is named on a note (its verdict stands),
// and when either side measured its energy, an `energy:` line gives both sides' Mrays per joule
// and the change. Text from the files is escaped for the terminal.
// `raymeter compare`, `bench --compare` and the window's "Compare With..." show it.
class ComparisonReport {
  public:
    struct Outcome {
        std::string text;
        // The devices slower than their baseline by more than the failIfSlower percent beyond
        // noise (the whole 95% interval below -failIfSlower); empty without failIfSlower.
        std::vector<std::string> tooSlow;
    };

    // Throws Failure with status 2 when the two hold no device in common.
    static Outcome compare(const ResultRecord& baseline, const ResultRecord& current,
                           std::optional<double> failIfSlower);

    // Whether a run on the devices of `currentIds` would have a baseline run to compare with:
    // with one run on each side always, else when a device id is in both.
    static bool shareADevice(const ResultRecord& baseline,
                             const std::vector<std::string>& currentIds);

    // The runs compared: each current run with its baseline run (the only run of each when both
    // hold one; else the baseline run with the same device id). Current runs without one are
    // left out; empty when the two hold no device in common.
    struct Pair {
        const ResultRecord::Run* baseline = nullptr;
        const ResultRecord::Run* current = nullptr;
    };
    static std::vector<Pair> pairs(const ResultRecord& baseline, const ResultRecord& current);

    // Why a pair's figures alone give no verdict ("the current run was interrupted", "the
    // baseline run failed validation: its score is invalid"); empty when they do.
    static std::vector<std::string> doubts(const ResultRecord& baseline,
                                           const ResultRecord::Run& baselineRun,
                                           const ResultRecord& current,
                                           const ResultRecord::Run& currentRun);

    // "a, b, c".
    static std::string joined(const std::vector<std::string>& names);
};

} // namespace raymeter
