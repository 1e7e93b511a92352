/*
 * Turns the updates, frame records, load counters and energy readings of a run into a Summary, and
 * a Summary into text. The caller adds updates and frames as the run goes, then calls summarize().
 * It finds where warm-up ends, marks updates whose period holds a stall, and scores the rest by
 * their median. It takes the interval, stability, load, energy and device-timer figures over the
 * same scored range. summarize() sorts the frame records and writes longestGap, stalled, scored
 * and the load percentages back into the timeline. The static functions only format a Summary and
 * RunFacts.
 */
#include "host/bench/bench_report.hpp"

#include "host/stats/median.hpp"
#include "host/stats/number_text.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/os/cpu_activity.hpp"
#include "platform/os/system_root.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace raymeter {

namespace {

constexpr double kPixelsPerFrame = double(KernelAbi::kFramePixels);

std::string fixed(double value, int decimals) {
    return NumberText::fixed(value, decimals);
}

} // namespace

void BenchReport::addUpdate(double seconds, const ThroughputStats::Update& update,
                            std::optional<MachineLoad::Sample> load, std::optional<double> joules) {
    // The stall, scored and percentage fields start empty; summarize() fills them.
    timeline_.push_back({seconds, update, false, false, 0.0, std::move(load), {}, {}, joules});
}

MachineLoad::Sample BenchReport::readLoad(double seconds) {
    // A sample alone gives no percentage; MachineLoad compares two samples, as summarize() does
    // below.
    const CpuActivity a = CpuActivity::read(SystemRoot::path());
    return {seconds,      a.totalTicks,    a.idleTicks,           a.ownTicks,
            a.processors, a.runnableTasks, a.pressureMicroseconds};
}

void BenchReport::setLoadAtStart(const MachineLoad::Sample& load) {
    loadAtStart_ = load;
}

void BenchReport::addFrame(const FrameRecord& frame) {
    frames_.push_back(frame);
}

void BenchReport::setFrameCounts(std::int64_t committed, std::int64_t skipped) {
    committed_ = committed;
    skipped_ = skipped;
}

BenchReport::Summary BenchReport::summarize(double elapsedSeconds, bool interrupted) {
    Summary s;
    s.interrupted = interrupted;
    s.elapsedSeconds = elapsedSeconds;
    s.framesCommitted = committed_;
    s.framesSkipped = skipped_;

    // Where warm-up ends: the first update that finds the frames too slow, or 10 s.
    std::size_t first = timeline_.size();
    for (std::size_t i = 0; i < timeline_.size(); ++i) {
        if (!timeline_[i].update.fast || timeline_[i].seconds >= kMaxWarmupSeconds) {
            first = i;
            break;
        }
    }
    s.warmupEnded = first < timeline_.size();
    if (!s.warmupEnded) {
        // An empty timeline also lands here, with warmupSeconds set to the whole run.
        first = 0; // the run ended inside warm-up: score what there is, and say so
    }
    s.warmupUpdates = first;
    s.warmupSeconds =
        s.warmupEnded ? std::min(timeline_[first].seconds, kMaxWarmupSeconds) : elapsedSeconds;
    // Used below to pick the frames that count toward the device-timer figure.
    const double scoredFrom = s.warmupEnded ? s.warmupSeconds : 0.0;

    // The longest gap between consecutive frame commits in each update's period, measured
    // against the frame interval the run usually had.
    std::sort(frames_.begin(), frames_.end(), [](const FrameRecord& a, const FrameRecord& b) {
        return a.committedSeconds < b.committedSeconds;
    });
    std::vector<double> intervals;
    for (std::size_t k = 1; k < frames_.size(); ++k) {
        intervals.push_back(frames_[k].committedSeconds - frames_[k - 1].committedSeconds);
    }
    // Example: a median interval of 0.033 s gives 5 × 0.033 = 0.165 s, below the floor, so only
    // gaps over 0.5 s are stalls.
    const double stallGap = std::max(kStallFactor * median(intervals), kMinStallSeconds);
    // `k` carries over between updates, so one pass gives each gap to the first update at or after
    // the later commit. intervals[k - 1] is the gap that ends at frame k. Gaps after the last
    // update belong to none.
    std::size_t k = 1;
    for (std::size_t i = 0; i < timeline_.size(); ++i) {
        const double until = timeline_[i].seconds;
        double longest = 0.0;
        for (; k < frames_.size() && frames_[k].committedSeconds <= until; ++k) {
            longest = std::max(longest, intervals[k - 1]);
        }
        timeline_[i].longestGap = longest;
        // Without two frames there is no gap, so nothing is marked stalled.
        timeline_[i].stalled = !intervals.empty() && longest > stallGap;
    }

    std::vector<double>& rates = s.scoredValues;
    double raysSum = 0.0;
    double scoredRays = 0.0;
    double scoredSeconds = 0.0;
    for (std::size_t i = 0; i < timeline_.size(); ++i) {
        TimelineEntry& e = timeline_[i];
        // Stalled updates inside warm-up are neither scored nor counted as stalls.
        e.scored = i >= first && !e.stalled;
        if (i >= first && e.stalled) {
            ++s.stalledUpdates;
            s.longestStallSeconds = std::max(s.longestStallSeconds, e.longestGap);
        }
        if (e.scored) {
            rates.push_back(e.update.exactRaysPerSecond / 1e6);
            raysSum += double(e.update.raysBefore);
            // Each update's rays are rebuilt from rate × length. Example: 100 Mrays/s over 0.5 s
            // and 200 over 1 s give 250 / 1.5 = 166.7 time-weighted, against a mean of 150.
            scoredRays += e.update.exactRaysPerSecond * e.update.elapsedSeconds;
            scoredSeconds += e.update.elapsedSeconds;
        }
    }
    s.scoredUpdates = rates.size();
    s.tooShort = s.scoredUpdates < kMinStableUpdates;
    if (!rates.empty()) {
        const double n = double(rates.size());
        s.mean = std::accumulate(rates.begin(), rates.end(), 0.0) / n;
        double squares = 0.0;
        for (double r : rates) {
            squares += (r - s.mean) * (r - s.mean);
        }
        // Sample deviation over n − 1; a single update has none.
        s.stddev = rates.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
        s.min = *std::min_element(rates.begin(), rates.end());
        s.max = *std::max_element(rates.begin(), rates.end());
        s.median = median(rates);
        s.meanRays = raysSum / n;
        s.score = s.median;
        s.timeWeightedMraysPerSecond = scoredSeconds > 0.0 ? scoredRays / scoredSeconds / 1e6 : 0.0;
    }

    // The machine's load over the scored period: from the counters read where it began (the
    // last warm-up update, or the start) to the last update's.
    std::vector<MachineLoad::Sample> loads;
    // The baseline is the counters from where scoring starts: the start when nothing was warm-up,
    // otherwise the last warm-up update's. Stalled updates' counters still count.
    if (first == 0 || !s.warmupEnded) {
        if (loadAtStart_) {
            loads.push_back(*loadAtStart_);
        }
    } else if (timeline_[first - 1].load) {
        loads.push_back(*timeline_[first - 1].load);
    }
    for (std::size_t i = s.warmupEnded ? first : 0; i < timeline_.size(); ++i) {
        if (timeline_[i].load) {
            loads.push_back(*timeline_[i].load);
        }
    }
    s.load = MachineLoad::assess(loads);
    // Each entry with counters is compared with the nearest earlier entry that had them, starting
    // from the start counters. An entry without them is skipped, and the next one spans both
    // periods.
    const MachineLoad::Sample* previous = loadAtStart_ ? &*loadAtStart_ : nullptr;
    for (TimelineEntry& e : timeline_) {
        if (previous && e.load) {
            e.otherPercent = MachineLoad::otherPercent(*previous, *e.load);
            e.pressurePercent = MachineLoad::pressurePercent(*previous, *e.load);
        }
        if (e.load) {
            previous = &*e.load;
        }
    }

    // The energy over the same period: the start counts as 0 J at 0 s.
    s.energy.source = energySource_;
    s.energy.missedReadings = energyMissed_;
    // A score implies at least one scored update, so the timeline is not empty when back() is
    // read.
    if (energySource_ && energySource_->unavailable.empty() && s.score) {
        double fromJoules = 0.0;
        double fromSeconds = 0.0;
        bool known = true;
        // When warm-up had updates, the baseline is the last one's reading. If it had none, the
        // energy is left unmeasured rather than taken from 0 J.
        if (s.warmupEnded && first > 0) {
            known = timeline_[first - 1].joules.has_value();
            fromJoules = timeline_[first - 1].joules.value_or(0.0);
            fromSeconds = timeline_[first - 1].seconds;
        }
        const TimelineEntry& last = timeline_.back();
        // Requires time to have passed since the baseline, so the division below has a positive
        // divisor.
        if (known && last.joules && last.seconds > fromSeconds) {
            s.energy.measured = true;
            s.energy.joules = *last.joules - fromJoules;
            s.energy.seconds = last.seconds - fromSeconds;
            s.energy.meanWatts = s.energy.joules / s.energy.seconds;
            // Example: 2415.3 J over 58.1 s is 41.6 W; 11.27 Mrays/s time-weighted over 41.6 W
            // gives 0.271 Mrays per joule.
            s.energy.mraysPerJoule =
                s.energy.meanWatts > 0.0 ? s.timeWeightedMraysPerSecond / s.energy.meanWatts : 0.0;
        }
    }

    s.scoreInterval = RunComparison::medianInterval(rates);
    if (rates.size() >= kMinStabilityUpdates) {
        for (std::size_t w = 0; w < kStabilityWindows; ++w) {
            // Integer division spreads the remainder. Example: 35 rates give windows [0,3), [3,7),
            // [7,10)…, each 3 or 4 long. kMinStabilityUpdates = 30 keeps every window at three or
            // more.
            const auto from = std::ptrdiff_t(w * rates.size() / kStabilityWindows);
            const auto to = std::ptrdiff_t((w + 1) * rates.size() / kStabilityWindows);
            s.windowMedians.push_back(
                median(std::vector<double>(rates.begin() + from, rates.begin() + to)));
        }
        const auto [low, high] =
            std::minmax_element(s.windowMedians.begin(), s.windowMedians.end());
        // Example: a lowest window median of 9.7 and a highest of 10.0 give 97%, just enough for
        // "stable".
        s.stabilityPercent = *high > 0.0 ? 100.0 * *low / *high : 0.0;
    }

    std::uint64_t kernelNs = 0;
    for (const FrameRecord& f : frames_) {
        // Every profiled frame from the scored start counts, stalled periods included; frames
        // without a kernel time are left out.
        if (f.committedSeconds >= scoredFrom && f.kernelNs > 0) {
            kernelNs += f.kernelNs;
            s.deviceSamples += kPixelsPerFrame * double(f.rays);
            ++s.deviceFrames;
        }
    }
    s.deviceKernelSeconds = double(kernelNs) / 1e9;
    if (kernelNs > 0) {
        s.deviceMraysPerSecond = s.deviceSamples / s.deviceKernelSeconds / 1e6;
        // Example: a median of 1.1 against 1.25 on the device's timers gives 0.88.
        s.reportedToDeviceRatio = s.median / s.deviceMraysPerSecond;
    }
    s.aboveTimers =
        s.score && s.scoredUpdates > 0 && MachineLoad::aboveTimers(s.reportedToDeviceRatio);
    return s;
}

// The too-short and stability caveats apply only when there is a score. The busy share is reported
// only when the load was both measured and found busy.
RunCaveats BenchReport::caveats(const RunFacts& f, const Summary& s) {
    RunCaveats c;
    c.invalid = !f.validationPassed;
    c.interrupted = s.interrupted;
    if (s.interrupted) {
        c.interruptedAfterSeconds = s.elapsedSeconds;
    }
    c.tooShort = s.score && s.tooShort;
    c.stabilityNotAssessed = s.score && !s.stabilityPercent;
    if (s.load.measured && s.load.busy) {
        c.busyOtherPercent = s.load.otherPercent;
    }
    return c;
}

std::string BenchReport::stabilityVerdict(const Summary& s) {
    if (!s.stabilityPercent) {
        return "not assessed";
    }
    return *s.stabilityPercent >= kStablePercent ? "stable" : "throttling suspected";
}

// A reading of 0 J or less counts as not measured, even with a source.
bool BenchReport::energyMeasured(const Energy& e) {
    return e.source && e.source->unavailable.empty() && e.measured && e.joules > 0.0;
}

// Empty both when no source was looked for and when the energy was measured; energyText relies on
// that to show only its reason.
std::string BenchReport::energyUnavailable(const Energy& e) {
    if (!e.source || energyMeasured(e)) {
        return {};
    }
    if (!e.source->unavailable.empty()) {
        return e.source->unavailable;
    }
    return "no energy reading covers the scored period (" + e.source->domain + ")";
}

std::string BenchReport::energyText(const Energy& e) {
    if (!e.source) {
        return {};
    }
    if (!energyMeasured(e)) {
        return "not measured: " + energyUnavailable(e);
    }
    return fixed(e.joules, 1) + " J over " + fixed(e.seconds, 1) + " s, " + fixed(e.meanWatts, 1) +
           " W mean, " + fixed(e.mraysPerJoule, 4) + " Mrays per joule; read from " +
           e.source->domain + ", " + e.source->resolution +
           (e.missedReadings ? "; some readings failed and were left out" : "");
}

std::string BenchReport::labelled(std::string label, const std::string& value) {
    // Pads short labels to 18 columns; a label of 18 characters or more is kept whole, with no
    // space before the value.
    label.resize(std::max<std::size_t>(label.size(), 18), ' ');
    return label + value + '\n';
}

std::string BenchReport::resultText(const Summary& s) {
    if (!s.score) {
        return "no score (nothing was measured)";
    }
    std::string text = fixed(*s.score, 3) + " Mrays/s (median)";
    if (s.scoreInterval) {
        text += ", 95% interval " + fixed(s.scoreInterval->low, 3) + " to " +
                fixed(s.scoreInterval->high, 3);
    }
    return text;
}

std::string BenchReport::stabilityText(const Summary& s) {
    if (!s.stabilityPercent) {
        // Counts all scored updates against the 30 needed, so the text shows how far the run fell
        // short.
        return "not assessed: " + std::to_string(s.scoredUpdates) +
               (s.scoredUpdates == 1 ? " scored update, " : " scored updates, ") +
               std::to_string(kMinStabilityUpdates) + " are needed (a longer run has more)";
    }
    return stabilityVerdict(s) + ": the slowest tenth of the run ran at " +
           fixed(*s.stabilityPercent, 1) + "% of the fastest tenth's speed (stable from " +
           fixed(kStablePercent, 0) + "%)";
}

std::string BenchReport::framesSkippedText(std::int64_t skipped) {
    if (skipped == 0) {
        return "0 (every tick of the 60 Hz clock found an image free: the device kept up)";
    }
    return std::to_string(skipped) +
           " (ticks of the 60 Hz clock that found all three images still in flight: normal for "
           "a device slower than 60 frames per second, and no loss to the score, which counts "
           "the frames rendered)";
}

std::string BenchReport::timersRatioText(double ratio) {
    // Checked first: a ratio only slightly above 1, inside MachineLoad's margin, falls to the
    // "near 1" branch. Example: 0.95 is near 1 and 0.85 is below 1.
    if (MachineLoad::aboveTimers(ratio)) {
        return "above 1: more than the device's own timers allow, so the updates were not "
               "timed evenly; see the warning";
    }
    if (ratio >= 1.0 - kTimersNearOne) {
        return "near 1: the score is the device's own work, with little time lost outside "
               "the kernel";
    }
    return "below 1: the share of the time the kernel ran; the rest went to copying the image "
           "back, waiting and the host, which the score counts";
}

// Applies the same rule as summarize(): warm-up lasts while every update so far is fast and before
// 10 s, and the elapsed time is under 10 s. One slow update ends it for good.
BenchReport::Phase BenchReport::phase(double elapsedSeconds) const {
    if (timeline_.empty()) {
        return Phase::FirstFrames;
    }
    const bool warmup = elapsedSeconds < kMaxWarmupSeconds &&
                        std::all_of(timeline_.begin(), timeline_.end(), [](const TimelineEntry& e) {
                            return e.update.fast && e.seconds < kMaxWarmupSeconds;
                        });
    return warmup ? Phase::Warmup : Phase::Scored;
}

std::string BenchReport::phaseText(Phase phase) {
    switch (phase) {
    case Phase::FirstFrames:
        return "first figures after " + std::to_string(ThroughputStats::kUpdatePeriod) + " frames";
    case Phase::Warmup:
        return "warm-up, not scored";
    case Phase::Scored:
        // Past warm-up the status line gets no words, so an empty string is returned.
        break;
    }
    return {};
}

BenchReport::RunFacts BenchReport::forTerminal(RunFacts facts) {
    // kernelSha256 and workGroup are left as they are; every other text listed here comes from
    // drivers, files or arguments.
    for (std::string* text :
         {&facts.device.name, &facts.device.type, &facts.device.vendor, &facts.device.platformName,
          &facts.device.version, &facts.device.driverVersion, &facts.kernelSource,
          &facts.kernelOptions}) {
        *text = TerminalText::escape(*text);
    }
    for (std::string& line : facts.validationLines) {
        line = TerminalText::escape(line);
    }
    return facts;
}

std::string BenchReport::text(const RunFacts& f, const Summary& s, const std::string& beforeScore) {
    std::string out;
    auto line = [&out](const std::string& label, const std::string& value) {
        out += labelled(label, value);
    };
    // Appended to both the result line and the final no-score line, so the mark shows in each.
    const std::string invalid =
        f.validationPassed ? "" : " (invalid: the device failed validation)";
    // The result.
    line("device:", f.device.name + " (" + f.device.type + ", " + f.device.platformName + ")");
    line("result:", resultText(s) + invalid);
    // Empty label: the explanation is indented under the result.
    line("", KernelAbi::whatARayIs());
    for (const std::string& validation : f.validationLines) {
        // Validation lines are written as given, without the label column.
        out += validation + '\n';
    }
    line("stability:", stabilityText(s));
    if (s.score && s.tooShort) {
        line("warning:", "too short for a stable figure: " + std::to_string(s.scoredUpdates) +
                             " scored " + (s.scoredUpdates == 1 ? "update" : "updates") +
                             ", at least " + std::to_string(kMinStableUpdates) +
                             " are needed (run longer with --seconds)");
    }
    if (s.score && s.load.busy) {
        line("warning:", MachineLoad::warning(s.load));
    }
    if (s.aboveTimers) {
        line("warning:", MachineLoad::timersWarning(s.reportedToDeviceRatio));
    }
    if (s.interrupted) {
        line("interrupted:", "the run was ended early, after " + fixed(s.elapsedSeconds, 1) +
                                 " s; the figures cover what was measured");
    }

    // How it was measured.
    out += "details:\n";
    line("device version:", f.device.version);
    line("driver version:", f.device.driverVersion);
    line("kernel:", f.kernelSource + ", sha256 " + f.kernelSha256);
    line("kernel options:", f.kernelOptions.empty() ? "(none)" : f.kernelOptions);
    line("kernel build:",
         fixed(f.kernelBuildSeconds * 1000.0, 0) + " ms (compiling the kernel for this device)");
    line("first dispatch:", fixed(f.firstDispatchSeconds * 1000.0, 0) +
                                " ms (one small piece of work before the run; a driver may "
                                "finish compiling here)");
    line("work-group:", f.workGroup + " (pixels per group of work-items)");
    line("duration:", fixed(s.elapsedSeconds, 1) + " s" + (s.interrupted ? " (interrupted)" : ""));
    // Three cases: the run ended inside warm-up, the first update was already scored, or some
    // updates were held back.
    if (!s.warmupEnded) {
        line("warm-up:", "did not end before the run did; all updates are scored");
    } else if (s.warmupUpdates == 0) {
        line("warm-up:", "none: the first update (at " + fixed(s.warmupSeconds, 1) + " s, after " +
                             std::to_string(ThroughputStats::kUpdatePeriod) +
                             " frames) already found the device at its pace and is scored");
    } else {
        line("warm-up:", "the first " + fixed(s.warmupSeconds, 1) + " s (" +
                             std::to_string(s.warmupUpdates) +
                             (s.warmupUpdates == 1 ? " update" : " updates") +
                             ") not scored, while the samples per pixel rose to the device's pace");
    }
    if (s.stalledUpdates > 0) {
        line("stalls:",
             std::to_string(s.stalledUpdates) + (s.stalledUpdates == 1 ? " update" : " updates") +
                 " not scored: the frames stopped for up to " + fixed(s.longestStallSeconds, 1) +
                 " s (the process was paused or starved)");
    }
    line("frames rendered:", std::to_string(s.framesCommitted));
    // Only a paced run can skip ticks, so back-to-back frames get no line.
    if (f.paced) {
        line("frames skipped:", framesSkippedText(s.framesSkipped));
    }
    if (s.scoredUpdates > 0) {
        line("rays per second:",
             "median " + fixed(s.median, 3) + ", mean " + fixed(s.mean, 3) + ", sd " +
                 fixed(s.stddev, 3) + ", min " + fixed(s.min, 3) + ", max " + fixed(s.max, 3) +
                 " Mrays/s over " + std::to_string(s.scoredUpdates) + " scored " +
                 (s.scoredUpdates == 1 ? "update" : "updates") + " (one per 10 frames)");
        line("time-weighted:", fixed(s.timeWeightedMraysPerSecond, 3) +
                                   " Mrays/s (the scored rays over the scored time)");
        line("samples/pixel:", fixed(s.meanRays, 2) +
                                   " on average (the count adapts so that a frame takes about "
                                   "1/30 s)");
    } else {
        line("rays per second:", "no scored update (an update needs 10 rendered frames)");
    }
    if (s.stabilityPercent) {
        std::string medians;
        for (double m : s.windowMedians) {
            if (!medians.empty()) {
                medians += ' ';
            }
            medians += fixed(m, 3);
        }
        line("tenths:", "median of each tenth of the run: " + medians + " Mrays/s");
    }
    if (s.deviceKernelSeconds > 0.0) {
        line("device timers:", fixed(s.deviceMraysPerSecond, 3) +
                                   " Mrays/s inside the kernel alone, by the device's own "
                                   "timers (" +
                                   std::to_string(s.deviceFrames) +
                                   (s.deviceFrames == 1 ? " frame, " : " frames, ") +
                                   fixed(s.deviceKernelSeconds, 2) + " s of kernel time)");
        // Device timers can exist without a scored update, because frame records are gathered
        // separately from the updates.
        line("score / timers:", s.scoredUpdates > 0
                                    ? fixed(s.reportedToDeviceRatio, 3) + " (" +
                                          timersRatioText(s.reportedToDeviceRatio) + ")"
                                    : std::string("n/a (nothing scored)"));
    } else {
        line("device timers:", "not available (no profiled frame in the scored period)");
    }
    line("machine:", MachineLoad::text(s.load));
    if (s.energy.source) {
        line("energy:", energyText(s.energy));
    }
    // The caller's lines go before the score line, so the score stays last for scripts.
    out += beforeScore;
    // The caveats' suffix marks what the score must be read with.
    out += s.score ? "score: " + fixed(*s.score, 3) + " Mrays/s" + caveats(f, s).suffix() + "\n"
                   : "no score (nothing was measured)" + invalid + "\n";
    return out;
}

} // namespace raymeter
