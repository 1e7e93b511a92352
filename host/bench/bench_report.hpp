#pragma once

#include "host/stats/machine_load.hpp"
#include "host/stats/run_caveats.hpp"
#include "host/stats/run_comparison.hpp"
#include "host/stats/throughput_stats.hpp"
#include "platform/gpu/device_info.hpp"
#include "platform/os/sensor_readings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// Collects what a headless benchmark run measured on one device and turns it into the
// summary, the score and the run's machine-readable record.
//
// Warm-up: the load control raises `rays` while frames are faster than 1/30 s. The updates
// before the first one that finds the frames too slow (the count turns to falling, or would
// fall but is at its floor of 1), or before the 10-second mark if that comes first, are
// excluded from the score.
//
// Stalls: an update whose period holds a gap between two frame commits of more than five
// median frame intervals (and at least half a second) measured a stopped process (SIGSTOP,
// a suspended machine, a starved scheduler), not the device; it is not scored either.
class BenchReport {
  public:
    static constexpr double kMaxWarmupSeconds = 10.0;
    static constexpr double kStallFactor = 5.0;         // gap / median frame interval
    static constexpr double kMinStallSeconds = 0.5;     // shorter gaps are never stalls
    static constexpr std::size_t kMinStableUpdates = 5; // fewer: "too short"
    static constexpr std::size_t kStabilityWindows = 10;
    // Scored updates per window at least, for a window median that is not one update's noise.
    static constexpr std::size_t kMinUpdatesPerWindow = 3;
    static constexpr double kStablePercent = 97.0;

    struct TimelineEntry {
        double seconds = 0.0; // since the start of the run
        ThroughputStats::Update update;
        bool scored = false;
        bool stalled = false;    // not scored: its period holds a stall
        double longestGap = 0.0; // longest time between two frame commits in its period
        // The processor counters read with the update; empty where none were read.
        std::optional<MachineLoad::Sample> load;
        // From those counters, over the update's period (since the update before, or the
        // start): other processes' share of the CPU and the CPU pressure; set by summarize().
        std::optional<double> otherPercent;
        std::optional<double> pressurePercent;
        // The device's energy since the start of the run, in joules; empty without a sensor.
        std::optional<double> joules;
    };

    // What the energy figures were read from, or why there are none.
    struct EnergySource {
        std::string domain;      // "package (RAPL through powercap: intel-rapl:0 package-0)"
        std::string resolution;  // "counter in steps of 1 µJ, wraps at 262143 J"
        std::string unavailable; // set when there is no reading: "no sensor: ..."
    };

    // The energy over the scored period.
    struct Energy {
        std::optional<EnergySource> source; // none: the run read no energy (no energy line)
        bool measured = false;
        double joules = 0.0;
        double seconds = 0.0;
        double meanWatts = 0.0;
        double mraysPerJoule = 0.0; // the time-weighted rate over the mean power
        bool missedReadings = false;
    };

    struct FrameRecord {
        double committedSeconds = 0.0; // since the start of the run
        std::int64_t rays = 0;         // samples per pixel the frame ran with
        std::uint64_t kernelNs = 0;    // device execution time of its dispatch
    };

    struct Summary {
        bool interrupted = false;
        bool warmupEnded = false; // false: the run ended inside warm-up; every update is scored
        double elapsedSeconds = 0.0;
        double warmupSeconds = 0.0;
        std::size_t warmupUpdates = 0;
        std::size_t stalledUpdates = 0;
        double longestStallSeconds = 0.0;
        std::size_t scoredUpdates = 0;
        bool tooShort = true; // fewer than kMinStableUpdates scored updates
        std::int64_t framesCommitted = 0;
        std::int64_t framesSkipped = 0;
        // Rays per second of the scored updates, in millions, in run order: each from its
        // period's measured time (ThroughputStats::Update::exactRaysPerSecond).
        std::vector<double> scoredValues;
        // The rays of the scored updates over their summed time, in millions per second: each
        // update weighs by its length, where the median counts a short update as much as a
        // long one. 0 without a scored update.
        double timeWeightedMraysPerSecond = 0.0;
        // Whether other processes were busy during the scored period.
        MachineLoad::Verdict load;
        // The score above the device's own timers by more than MachineLoad::kTimersMargin.
        bool aboveTimers = false;
        Energy energy;
        double median = 0.0, mean = 0.0, stddev = 0.0, min = 0.0, max = 0.0;
        double meanRays = 0.0;
        // Medians of the scored values in kStabilityWindows equal consecutive windows (empty
        // with fewer than kMinUpdatesPerWindow scored updates per window), and the lowest over
        // the highest in percent.
        std::vector<double> windowMedians;
        std::optional<double> stabilityPercent;
        // Throughput measured on the device: samples traced / kernel execution time.
        double deviceMraysPerSecond = 0.0;
        double deviceKernelSeconds = 0.0;
        double deviceSamples = 0.0;
        std::int64_t deviceFrames = 0;
        double reportedToDeviceRatio = 0.0; // median / device figure; 0 when unmeasured
        std::optional<double> score;        // the median, Mrays/s; none without a scored update
        // The 95% interval of the score (a block bootstrap of the median); none with fewer
        // than two scored updates.
        std::optional<RunComparison::Interval> scoreInterval;
    };

    struct RunFacts {
        DeviceInfo device;
        double kernelBuildSeconds = 0.0;
        double firstDispatchSeconds = 0.0; // one work-group, with any compile deferred to it
        std::string workGroup;             // threads per group, "8x8"
        SensorReadings sensorsAtStart;
        SensorReadings sensorsAtEnd;
        std::string kernelSha256;  // of the text built
        std::string kernelSource;  // "embedded" or the file's path
        std::string kernelOptions; // the build options
        // The validation before the run: its summary lines, and whether the device passed
        // (false marks the score invalid).
        std::vector<std::string> validationLines;
        bool validationPassed = true;
        // Whether a display-rate tick paced the frames (a run on one device) and could find them
        // all busy; frames drawn back to back (devices sharing frames) are never skipped.
        bool paced = true;
    };

    // `load`: the processor counters read with the update, for the quiet-machine check;
    // `joules`: the device's energy since the start.
    void addUpdate(double seconds, const ThroughputStats::Update& update,
                   std::optional<MachineLoad::Sample> load = std::nullopt,
                   std::optional<double> joules = std::nullopt);
    // Where the energy is read from (without one: no energy line).
    void setEnergySource(EnergySource source) { energySource_ = std::move(source); }
    // Whether some energy reading failed during the run.
    void setEnergyReadingsMissed(bool missed) { energyMissed_ = missed; }
    // "2415.3 J over 58.1 s, 41.6 W mean, 0.271 Mrays per joule; read from package (RAPL ...),
    // counter in steps of 1 µJ", or why it was not measured.
    static std::string energyText(const Energy& energy);
    // Whether the energy was measured (a reading with a source, covering the scored period).
    static bool energyMeasured(const Energy& energy);
    // Why it was not: the source's reason ("no sensor: ..."), or that no reading covered the
    // scored period; empty when measured or no source was looked for.
    static std::string energyUnavailable(const Energy& energy);
    // The processor counters read when the clock started.
    void setLoadAtStart(const MachineLoad::Sample& load);
    // Reads the processor counters now (CpuActivity under SystemRoot), `seconds` into the run.
    static MachineLoad::Sample readLoad(double seconds);
    void addFrame(const FrameRecord& frame);
    void setFrameCounts(std::int64_t committed, std::int64_t skipped);

    const std::vector<TimelineEntry>& timeline() const { return timeline_; }
    Summary summarize(double elapsedSeconds, bool interrupted);

    // The `frames skipped:` line's value: the count and what it means.
    static std::string framesSkippedText(std::int64_t skipped);
    // What the score over the device timers' figure says: above 1 (beyond what the timers
    // allow), near 1 (within kTimersNearOne below it, or up to the warning's margin above) or
    // below 1.
    static std::string timersRatioText(double ratio);
    static constexpr double kTimersNearOne = 0.10;

    // Where a run stands `elapsedSeconds` in, by the rule summarize() scores with, for the
    // status lines: before its first update (which comes after the first 10 frames), in warm-up
    // (updates not scored), or past warm-up.
    enum class Phase { FirstFrames, Warmup, Scored };
    Phase phase(double elapsedSeconds) const;
    // The status line's words for a phase: "first figures after 10 frames", "warm-up, not
    // scored", or empty past warm-up.
    static std::string phaseText(Phase phase);

    // The summary: the result first (score with its interval, validation, stability), then the
    // details and `beforeScore` (whole lines a caller adds), ending with the score line
    // ("score: 1.198 Mrays/s", or "no score (nothing was measured)") for scripts.
    static std::string text(const RunFacts& facts, const Summary& summary,
                            const std::string& beforeScore = {});

    // `facts` with every text from the drivers, files and arguments escaped for a terminal
    // (TerminalText::escape); the record keeps them as they are.
    static RunFacts forTerminal(RunFacts facts);
    // "1.198 Mrays/s (median), 95% interval 1.190 to 1.205", or "no score (nothing was
    // measured)".
    static std::string resultText(const Summary& summary);
    // "stable: ...", "throttling suspected: ..." or "not assessed: ...", with the figures.
    static std::string stabilityText(const Summary& summary);
    // Scored updates needed for a stability verdict.
    static constexpr std::size_t kMinStabilityUpdates = kStabilityWindows * kMinUpdatesPerWindow;
    // One line of a report: the label padded to a column, the value, a newline. The summary
    // and the comparison of two results share the column.
    static std::string labelled(std::string label, const std::string& value);

    // What the run's score must be read with (the score line ends with them).
    static RunCaveats caveats(const RunFacts& facts, const Summary& summary);

    // "stable", "throttling suspected" or "not assessed".
    static std::string stabilityVerdict(const Summary& summary);

  private:
    std::vector<TimelineEntry> timeline_;
    std::optional<MachineLoad::Sample> loadAtStart_;
    std::optional<EnergySource> energySource_;
    bool energyMissed_ = false;
    std::vector<FrameRecord> frames_;
    std::int64_t committed_ = 0;
    std::int64_t skipped_ = 0;
};

} // namespace raymeter
