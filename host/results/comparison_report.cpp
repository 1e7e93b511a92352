/*
 * Builds the text that compares a baseline result file with a current one, device by device.
 * pairs() matches runs by device id, or pairs two single-run files directly. For each pair,
 * compare() writes the setup differences, doubts about interrupted or invalid runs, busy-machine
 * notes, both medians, the change with its 95% interval, energy and a verdict. It also collects
 * the devices slower than the allowed margin. Current runs without a baseline are listed last.
 * Text taken from the files passes through safe() before it is printed.
 */
#include "host/results/comparison_report.hpp"

#include "host/bench/bench_report.hpp"
#include "host/stats/number_text.hpp"
#include "host/stats/run_comparison.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <sstream>
#include <tuple>
#include <utility>

namespace raymeter {

namespace {

std::string percent(double value) {
    std::string text = NumberText::fixed(value, 1);
    if (text == "-0.0") {
        text = "0.0"; // a change that rounds to nothing has no sign
    }
    // Zero and positive values get '+'. 2.345 prints as '+2.3%', and a value NumberText gives as
    // '-0.0' prints as '+0.0%'.
    return (text.starts_with('-') ? "" : "+") + text + "%";
}

// Text from a result file (or a path) as it may be printed.
std::string safe(const std::string& text) {
    return TerminalText::escape(text);
}

std::string updates(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " scored update" : " scored updates");
}

void line(std::ostream& out, const std::string& label, const std::string& value) {
    out << BenchReport::labelled(label, value);
}

void noteDifference(std::ostream& out, const std::string& what, const std::string& baseline,
                    const std::string& current) {
    // Only differing values add a line.
    if (baseline != current) {
        line(out, "differs:",
             what + ": baseline '" + safe(baseline) + "', current '" + safe(current) + "'");
    }
}

// "0.0667 Mrays per joule (30.0 W mean)", or "not measured".
std::string energyText(const ResultRecord::Run& run) {
    // All three must hold: energy recorded, marked measured, and a Mrays-per-joule figure present.
    if (!run.energy || !run.energy->measured() || !run.energy->mraysPerJoule) {
        return "not measured";
    }
    std::string text = NumberText::fixed(*run.energy->mraysPerJoule, 4) + " Mrays per joule";
    if (run.energy->meanWatts) {
        text += " (" + NumberText::fixed(*run.energy->meanWatts, 1) + " W mean)";
    }
    return text;
}

// The energy of both runs when either measured it, with the change of Mrays per joule when both
// did.
void energyLine(std::ostream& out, const ResultRecord::Run& b, const ResultRecord::Run& c) {
    const auto measured = [](const ResultRecord::Run& run) {
        return run.energy && run.energy->measured() && run.energy->mraysPerJoule;
    };
    if (!measured(b) && !measured(c)) {
        return;
    }
    std::string text = "baseline " + energyText(b) + ", current " + energyText(c);
    // The change is divided out only for a positive baseline: going from 0.05 to 0.06 Mrays per
    // joule gives +20.0%.
    if (measured(b) && measured(c) && *b.energy->mraysPerJoule > 0.0) {
        text += ": " + percent(100.0 * (*c.energy->mraysPerJoule / *b.energy->mraysPerJoule - 1.0));
    }
    line(out, "energy:", text);
}

} // namespace

ComparisonReport::Outcome ComparisonReport::compare(const ResultRecord& baseline,
                                                    const ResultRecord& current,
                                                    std::optional<double> failIfSlower) {
    const std::vector<Pair> pairs = ComparisonReport::pairs(baseline, current);
    std::vector<std::string> unmatched; // current runs without a baseline
    for (const ResultRecord::Run& c : current.runs) {
        // Matched by address, since pairs holds pointers into current.runs.
        const bool paired = std::any_of(pairs.begin(), pairs.end(),
                                        [&c](const Pair& p) { return p.current == &c; });
        if (!paired) {
            unmatched.push_back(safe(c.deviceName));
        }
    }
    // Having no device in common is a usage error rather than an empty report.
    if (pairs.empty()) {
        throw Failure(safe(current.label) + " and " + safe(baseline.label) +
                          " have no device in common (devices are matched by their id)",
                      kExitUsage);
    }

    std::ostringstream out;
    std::vector<std::string> tooSlow;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const ResultRecord::Run& b = *pairs[p].baseline;
        const ResultRecord::Run& c = *pairs[p].current;
        if (p > 0) {
            out << '\n';
        }
        line(out, "compare:", safe(baseline.label) + " (baseline) with " + safe(current.label));
        line(out, "device:", safe(c.deviceName));
        noteDifference(out, "device", b.deviceId, c.deviceId);
        noteDifference(out, "driver version", b.driverVersion, c.driverVersion);
        noteDifference(out, "kernel SHA-256", baseline.kernelSha256, current.kernelSha256);
        // Options are compared only when both files recorded them, so a file without them raises
        // no difference.
        if (baseline.kernelOptionsRecorded && current.kernelOptionsRecorded) {
            noteDifference(out, "kernel options", baseline.kernelOptions, current.kernelOptions);
        }
        noteDifference(out, "raymeter version", baseline.raymeterVersion, current.raymeterVersion);
        // A run that was interrupted or failed validation is compared, but its figures alone
        // give no verdict.
        const std::vector<std::string> doubts = ComparisonReport::doubts(baseline, b, current, c);
        for (const std::string& doubt : doubts) {
            line(out, "note:", doubt);
        }
        // A busy machine is named: its score may not be the device's alone.
        for (const auto& [run, which] : {std::pair{&b, "baseline"}, std::pair{&c, "current"}}) {
            if (run->load.busy()) {
                line(out, "note:",
                     std::string("the ") + which +
                         " run's machine was busy: other processes used " +
                         NumberText::fixed(run->load.otherProcessesPercent.value_or(0.0), 0) +
                         "% of the CPU, so its score may not be the device's alone");
            }
        }
        const RunComparison::Result r = RunComparison::compare(b.scoredValues, c.scoredValues);
        line(out, "baseline median:",
             NumberText::fixed(r.baselineMedian, 3) + " Mrays/s (" +
                 updates(b.scoredValues.size()) + ")");
        line(out, "current median:",
             NumberText::fixed(r.currentMedian, 3) + " Mrays/s (" + updates(c.scoredValues.size()) +
                 ")");
        // With TooFewValues the change and interval are not printed.
        if (r.verdict != RunComparison::Verdict::TooFewValues) {
            line(out, "change:",
                 percent(r.changePercent) + " (95% interval " + percent(r.lowPercent) + " to " +
                     percent(r.highPercent) + ")");
        } else {
            line(out, "change:",
                 "not computed (each run needs at least " +
                     std::to_string(RunComparison::kMinValues) + " scored updates)");
        }
        energyLine(out, b, c);
        if (!doubts.empty()) {
            // The reason is the first doubt up to its first colon, so "the baseline run failed
            // validation: ..." gives "the baseline run failed validation". find() returns npos
            // when there is no colon, and substr then keeps the whole doubt. The continue skips
            // the failIfSlower check, so a doubtful run never lands in tooSlow.
            line(out, "verdict:",
                 "none (" + doubts.front().substr(0, doubts.front().find(':')) +
                     "; the figures alone: " + RunComparison::verdictText(r.verdict) + ")");
            continue;
        }
        line(out, "verdict:", RunComparison::verdictText(r.verdict));
        // A Slower verdict is not enough; the interval's upper end must also lie below minus the
        // margin. With a margin of 5, an interval of -9% to -6% fails, while -9% to -3% does not.
        if (failIfSlower && r.verdict == RunComparison::Verdict::Slower &&
            r.highPercent < -*failIfSlower) {
            tooSlow.push_back(safe(c.deviceName));
        }
    }
    for (const std::string& name : unmatched) {
        out << '\n';
        line(out, "not compared:", name + " (the baseline has no run on this device)");
    }
    return {out.str(), tooSlow};
}

std::vector<ComparisonReport::Pair> ComparisonReport::pairs(const ResultRecord& baseline,
                                                            const ResultRecord& current) {
    std::vector<Pair> out;
    // Two single-run files pair whatever their ids, so one device can be compared with another;
    // the device line then shows the id difference.
    if (baseline.runs.size() == 1 && current.runs.size() == 1) {
        out.push_back({&baseline.runs[0], &current.runs[0]});
        return out;
    }
    for (const ResultRecord::Run& c : current.runs) {
        for (const ResultRecord::Run& b : baseline.runs) {
            // Each current run takes the first baseline run with its id. With repeated ids, one
            // baseline run can serve several current runs.
            if (b.deviceId == c.deviceId) {
                out.push_back({&b, &c});
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> ComparisonReport::doubts(const ResultRecord& baseline,
                                                  const ResultRecord::Run& baselineRun,
                                                  const ResultRecord& current,
                                                  const ResultRecord::Run& currentRun) {
    std::vector<std::string> out;
    for (const auto& [run, file, which] : {std::tuple{&baselineRun, &baseline, "baseline"},
                                           std::tuple{&currentRun, &current, "current"}}) {
        // A run counts as interrupted when either the run itself or its whole file is marked so.
        if (run->interrupted || file->interrupted) {
            out.push_back(std::string("the ") + which + " run was interrupted");
        }
        if (!run->scoreValid) {
            out.push_back(std::string("the ") + which +
                          " run failed validation: its score is invalid");
        }
    }
    return out;
}

bool ComparisonReport::shareADevice(const ResultRecord& baseline,
                                    const std::vector<std::string>& currentIds) {
    // Same rule as pairs(): a single run against a single current id always counts as shared.
    if (baseline.runs.size() == 1 && currentIds.size() == 1) {
        return true;
    }
    return std::any_of(baseline.runs.begin(), baseline.runs.end(), [&](const ResultRecord::Run& b) {
        return std::find(currentIds.begin(), currentIds.end(), b.deviceId) != currentIds.end();
    });
}

std::string ComparisonReport::joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        // The separator goes only between names, so one name gives no comma and an empty list
        // gives "".
        if (!text.empty()) {
            text += ", ";
        }
        text += name;
    }
    return text;
}

} // namespace raymeter
