#pragma once

#include "device_info.hpp"
#include "throughput_stats.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace raymeter {

class ValidationResult;

// Collects what a headless benchmark run measured and turns it into the summary, the score
// and the machine-readable record.
//
// Warm-up: the load control raises `rays` while frames are faster than 1/30 s. The updates
// before the first one that finds the frames too slow (the count turns to falling, or would
// fall but is at its floor of 1), or before the 10-second mark if that comes first, are
// excluded from the score.
class BenchReport {
  public:
    static constexpr double kMaxWarmupSeconds = 10.0;

    struct TimelineEntry {
        double seconds = 0.0; // since the start of the run
        ThroughputStats::Update update;
        bool scored = false;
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
        std::size_t scoredUpdates = 0;
        std::int64_t framesCommitted = 0;
        std::int64_t framesSkipped = 0;
        // Rays per second of the scored updates, in millions.
        double median = 0.0, mean = 0.0, stddev = 0.0, min = 0.0, max = 0.0;
        double meanRays = 0.0;
        // Throughput measured on the device: samples traced / kernel execution time.
        double deviceMraysPerSecond = 0.0;
        double deviceKernelSeconds = 0.0;
        double deviceSamples = 0.0;
        std::int64_t deviceFrames = 0;
        double reportedToDeviceRatio = 0.0; // median / device figure; 0 when unmeasured
        double score = 0.0;                 // the median, Mrays/s
    };

    struct RunFacts {
        DeviceInfo device;
        double kernelBuildSeconds = 0.0;
        double firstDispatchSeconds = 0.0; // one work-group, with any compile deferred to it
        std::string workGroup;             // threads per group, "8x8"
        double requestedSeconds = 0.0;
        std::string version;
        std::string kernelSha256;
        std::string timestamp; // ISO 8601, UTC
        // The validation before the run: its summary lines, and whether the device passed
        // (false marks the score invalid).
        std::vector<std::string> validationLines;
        bool validationPassed = true;
    };

    void addUpdate(double seconds, const ThroughputStats::Update& update);
    void addFrame(const FrameRecord& frame);
    void setFrameCounts(std::int64_t committed, std::int64_t skipped);

    const std::vector<TimelineEntry>& timeline() const { return timeline_; }
    Summary summarize(double elapsedSeconds, bool interrupted);

    static std::string text(const RunFacts& facts, const Summary& summary);
    std::string json(const RunFacts& facts, const Summary& summary) const;
    // The record with the validation that ran before the run: "score_valid" and "validation"
    // join it before its closing brace.
    static std::string withValidation(std::string record, const ValidationResult& validation);

  private:
    std::vector<TimelineEntry> timeline_;
    std::vector<FrameRecord> frames_;
    std::int64_t committed_ = 0;
    std::int64_t skipped_ = 0;
};

} // namespace raymeter
