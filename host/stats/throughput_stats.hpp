#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace raymeter {

// Frame-rate and ray-throughput statistics with the ray-count control.
//
// Every committed frame is counted; every tenth counted frame produces an update that measures
// the time since the previous update, moves `rays` one step towards a frame time of 1/30 s and
// yields the three label texts. The state lives with the caller (the view controller) in a
// State value; the functions here only operate on it, so they run without a window or a GPU.
class ThroughputStats {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::int64_t kUpdatePeriod = 10;          // counted frames per update
    static constexpr std::size_t kDurationWindow = 10;         // ten-frame means kept
    static constexpr std::size_t kRayCountWindow = 100;        // rays-per-second values kept
    static constexpr double kTargetFrameDuration = 1.0 / 30.0; // seconds; below it is fast
    // `rays` stays within [kMinRays, kMaxRays]: below 1 the kernel traces nothing, and the
    // kernel reads the count as a 32-bit signed integer.
    static constexpr std::int64_t kMinRays = 1;
    static constexpr std::int64_t kMaxRays = 2147483647;

    struct State {
        // Ten-frame mean durations in seconds, oldest first; grows to kDurationWindow entries,
        // then the oldest is dropped for each new one.
        std::deque<double> frameDurations;
        // Rays per second of the updates, oldest first; grows to kRayCountWindow entries.
        std::deque<std::int64_t> rayCounts;
        // Frames counted since the last update (0 … 9 between frames).
        std::int64_t fpsUpdateCount = 0;
        // Start of the current statistics period: empty until the first committed frame,
        // whose commit starts the first period (and which is counted like every other).
        std::optional<Clock::time_point> fpsCounterStartTime;
        // Path samples per pixel and frame.
        std::int64_t rays = kMinRays;
    };

    struct Update {
        double elapsedSeconds = 0.0;      // the measured period
        double frameDuration = 0.0;       // elapsedSeconds / frame intervals in it
        bool fast = false;                // frameDuration < kTargetFrameDuration
        std::int64_t frameRateTenths = 0; // frames per second in tenths, truncated
        float frameRate = 0.0f;           // frames per second, one decimal
        std::int64_t raysBefore = 0;      // samples per pixel the measured frames ran with
        std::int64_t raysAfter = 0;       // samples per pixel from the next frame on
        float raysPerSecond = 0.0f;       // the labels' rule: the display-rounded frame rate
        // Rays per second of this period alone, from its measured time: what a benchmark
        // scores. 0 for a period of no time.
        double exactRaysPerSecond = 0.0;
        double averageRaysPerSecondMillions = 0.0;
        std::string fpsText;           // "FPS: 60.0"
        std::string raysPerSecondText; // millions, no prefix or unit
        std::string averageText;       // millions, no prefix or unit
    };

    // Counts one committed frame at time `now`. Returns the update on every tenth counted
    // frame (committed frames 10, 20, 30, ...), nothing otherwise. The first period starts at
    // the first commit, not at set-up, so the kernel's compilation is not taken for frame
    // time; it therefore holds nine frame intervals, and its duration is divided by nine.
    // Every later period holds ten.
    static std::optional<Update> frameCommitted(State& state, Clock::time_point now);

    // The update itself, for a measured period of `elapsedSeconds` holding `intervals` frame
    // intervals (ten, or nine for the first period). Resets the
    // frame counter, appends to both windows and moves `rays`. A negative or NaN period, which
    // a monotonic clock never yields, is taken as 0.
    static Update update(State& state, double elapsedSeconds,
                         std::int64_t intervals = kUpdatePeriod);
};

} // namespace raymeter
