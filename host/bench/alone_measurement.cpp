/*
 * Measures a renderer alone: the image is set to the kernel's frame and two frames run at the
 * fewest rays. The second frame's wall time seeds the sample count. Frames then run back to back
 * until `seconds` pass or `stop` answers true, each adding its samples and wall time to the
 * Result, while ThroughputStats retunes the count after every commit.
 */
#include "host/bench/alone_measurement.hpp"

#include "host/render/offscreen_renderer.hpp"
#include "host/stats/throughput_stats.hpp"
#include "kernel/kernel_abi.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace raymeter {

AloneMeasurement::Result AloneMeasurement::measure(OffscreenRenderer& renderer, double seconds,
                                                   const std::function<bool()>& stop) {
    using Clock = ThroughputStats::Clock;
    renderer.setTarget(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight, PixelFormat::BGRA8Unorm);
    Result result;
    if (stop && stop()) {
        result.interrupted = true;
        return result;
    }
    renderer.render(0.0f, ThroughputStats::kMinRays); // any compile deferred to first use
    // The count starts near the device's pace, so that a few seconds measure it there rather
    // than on the way up from one sample per pixel.
    const double oneSample = renderer.render(0.0f, ThroughputStats::kMinRays).wallMs / 1000.0;
    ThroughputStats::State stats;
    // A zero time leaves the count at the State's default.
    if (oneSample > 0.0) {
        // Example: 0.004 s for one sample and a 1/30 s target give floor(8.33) = 8 samples per
        // pixel, then held between kMinRays and kMaxRays.
        const double fit = std::floor(ThroughputStats::kTargetFrameDuration / oneSample);
        stats.rays = std::int64_t(
            std::clamp(fit, double(ThroughputStats::kMinRays), double(ThroughputStats::kMaxRays)));
    }
    const Clock::time_point start = Clock::now();
    for (Clock::time_point now = start;
         std::chrono::duration<double>(now - start).count() < seconds;) {
        if (stop && stop()) {
            result.interrupted = true;
            break;
        }
        // Read before the frame so the samples added are the ones it rendered; frameCommitted may
        // change the count afterwards.
        const std::int64_t rays = stats.rays;
        const FrameTime frame =
            renderer.render(float(std::chrono::duration<double>(now - start).count()), rays);
        result.samples += double(KernelAbi::kFramePixels) * double(rays);
        result.busySeconds += frame.wallMs / 1000.0;
        ++result.frames;
        now = Clock::now();
        ThroughputStats::frameCommitted(stats, now);
    }
    return result;
}

} // namespace raymeter
