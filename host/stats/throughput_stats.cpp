#include "host/stats/throughput_stats.hpp"

#include "host/stats/number_text.hpp"
#include "kernel/kernel_abi.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace raymeter {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Truncation toward zero that saturates at the ends of the 64-bit range instead of being
// undefined; NaN gives 0.
std::int64_t truncateToInt64(double value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= kTwoTo63) {
        return kInt64Max;
    }
    if (value < -kTwoTo63) {
        return kInt64Min;
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? kInt64Max : kInt64Min;
    }
    return sum;
}

template <typename T> void pushBounded(std::deque<T>& window, T value, std::size_t length) {
    window.push_back(value);
    while (window.size() > length) {
        window.pop_front();
    }
}

} // namespace

std::optional<ThroughputStats::Update> ThroughputStats::frameCommitted(State& state,
                                                                       Clock::time_point now) {
    if (!state.fpsCounterStartTime) {
        state.fpsCounterStartTime = now;
    }
    ++state.fpsUpdateCount;
    if (state.fpsUpdateCount < kUpdatePeriod) {
        return std::nullopt;
    }
    const double elapsed = std::chrono::duration<double>(now - *state.fpsCounterStartTime).count();
    state.fpsCounterStartTime = now;
    // Only the first period, which began at a commit rather than at the previous update, has
    // no entry in the duration window yet.
    const bool firstPeriod = state.frameDurations.empty();
    return update(state, elapsed, firstPeriod ? kUpdatePeriod - 1 : kUpdatePeriod);
}

ThroughputStats::Update ThroughputStats::update(State& state, double elapsedSeconds,
                                                std::int64_t intervals) {
    Update result;
    result.elapsedSeconds = elapsedSeconds >= 0.0 ? elapsedSeconds : 0.0;
    result.frameDuration =
        result.elapsedSeconds / static_cast<double>(std::max<std::int64_t>(intervals, 1));

    // Frame rate over the measured durations, summed oldest to newest, in tenths of a frame
    // per second, truncated. A zero sum (or one so small that the quotient leaves the 64-bit
    // range) saturates instead of being undefined.
    pushBounded(state.frameDurations, result.frameDuration, kDurationWindow);
    double windowSum = 0.0;
    for (const double duration : state.frameDurations) {
        windowSum += duration;
    }
    const double meanDuration = windowSum / static_cast<double>(state.frameDurations.size());
    result.frameRateTenths = truncateToInt64(10.0 / meanDuration);
    result.frameRate = static_cast<float>(result.frameRateTenths) / 10.0f;
    result.fpsText = "FPS: " + NumberText::format(result.frameRate);

    state.fpsUpdateCount = 0;

    // Load control: one step towards a ten-frame mean of 1/30 s, within [kMinRays, kMaxRays].
    result.raysBefore = std::clamp(state.rays, kMinRays, kMaxRays);
    result.fast = result.frameDuration < kTargetFrameDuration;
    result.raysAfter = result.fast ? std::min(result.raysBefore + 1, kMaxRays)
                                   : std::max(result.raysBefore - 1, kMinRays);
    state.rays = result.raysAfter;

    // Throughput of the frames just measured, i.e. with the count they ran with. With rays at
    // most 2^31 - 1 the rays per frame fit 64 bits, and the float product stays finite.
    const std::int64_t raysPerFrame = result.raysBefore * KernelAbi::kFramePixels;
    result.raysPerSecond = result.frameRate * static_cast<float>(raysPerFrame);
    // The same throughput from the period's own measured time, not cut to the label's tenth of
    // a frame per second nor averaged with earlier periods.
    result.exactRaysPerSecond =
        result.frameDuration > 0.0 ? static_cast<double>(raysPerFrame) / result.frameDuration : 0.0;
    pushBounded(state.rayCounts, truncateToInt64(static_cast<double>(result.raysPerSecond)),
                kRayCountWindow);
    result.raysPerSecondText = NumberText::format(result.raysPerSecond / 1000000.0f);

    // Average over the values appended so far (at most the window length).
    std::int64_t total = 0;
    for (const std::int64_t count : state.rayCounts) {
        total = saturatingAdd(total, count);
    }
    result.averageRaysPerSecondMillions =
        static_cast<double>(total) / static_cast<double>(state.rayCounts.size()) / 1000000.0;
    result.averageText = NumberText::format(result.averageRaysPerSecondMillions);
    return result;
}

} // namespace raymeter
