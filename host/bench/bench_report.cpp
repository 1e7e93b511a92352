#include "bench_report.hpp"

#include "json_writer.hpp"
#include "kernel_abi.hpp"
#include "median.hpp"
#include "validation_result.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace raymeter {

namespace {

constexpr double kPixelsPerFrame = double(KernelAbi::kFramePixels);

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

} // namespace

void BenchReport::addUpdate(double seconds, const ThroughputStats::Update& update) {
    timeline_.push_back({seconds, update, false});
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
        first = 0; // the run ended inside warm-up: score what there is, and say so
    }
    s.warmupUpdates = first;
    s.warmupSeconds =
        s.warmupEnded ? std::min(timeline_[first].seconds, kMaxWarmupSeconds) : elapsedSeconds;
    const double scoredFrom = s.warmupEnded ? s.warmupSeconds : 0.0;

    std::vector<double> rates;
    double raysSum = 0.0;
    for (std::size_t i = 0; i < timeline_.size(); ++i) {
        timeline_[i].scored = i >= first;
        if (timeline_[i].scored) {
            rates.push_back(double(timeline_[i].update.raysPerSecond) / 1e6);
            raysSum += double(timeline_[i].update.raysBefore);
        }
    }
    s.scoredUpdates = rates.size();
    if (!rates.empty()) {
        const double n = double(rates.size());
        s.mean = std::accumulate(rates.begin(), rates.end(), 0.0) / n;
        double squares = 0.0;
        for (double r : rates) {
            squares += (r - s.mean) * (r - s.mean);
        }
        s.stddev = rates.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
        s.min = *std::min_element(rates.begin(), rates.end());
        s.max = *std::max_element(rates.begin(), rates.end());
        s.median = median(rates);
        s.meanRays = raysSum / n;
    }
    s.score = s.median;

    std::uint64_t kernelNs = 0;
    for (const FrameRecord& f : frames_) {
        if (f.committedSeconds >= scoredFrom && f.kernelNs > 0) {
            kernelNs += f.kernelNs;
            s.deviceSamples += kPixelsPerFrame * double(f.rays);
            ++s.deviceFrames;
        }
    }
    s.deviceKernelSeconds = double(kernelNs) / 1e9;
    if (kernelNs > 0) {
        s.deviceMraysPerSecond = s.deviceSamples / s.deviceKernelSeconds / 1e6;
        s.reportedToDeviceRatio = s.median / s.deviceMraysPerSecond;
    }
    return s;
}

std::string BenchReport::text(const RunFacts& f, const Summary& s) {
    std::string out;
    auto line = [&out](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "%-18s", label);
        out += head;
        out += value;
        out += '\n';
    };
    line("device:", f.device.name);
    line("device type:", f.device.type);
    line("platform:", f.device.platformName);
    line("device version:", f.device.version);
    line("driver version:", f.device.driverVersion);
    for (const std::string& validation : f.validationLines) {
        out += validation + '\n';
    }
    line("kernel build:", fixed(f.kernelBuildSeconds * 1000.0, 0) + " ms");
    line("first dispatch:", fixed(f.firstDispatchSeconds * 1000.0, 0) + " ms");
    line("work-group:", f.workGroup);
    line("duration:", fixed(s.elapsedSeconds, 1) + " s" + (s.interrupted ? " (interrupted)" : ""));
    line("warm-up:", s.warmupEnded ? fixed(s.warmupSeconds, 1) + " s (" +
                                         std::to_string(s.warmupUpdates) + " updates excluded)"
                                   : "did not end before the run did; all updates are scored");
    line("frames committed:", std::to_string(s.framesCommitted));
    line("frames skipped:", std::to_string(s.framesSkipped) + " (no free drawable)");
    if (s.scoredUpdates > 0) {
        line("rays per second:", "median " + fixed(s.median, 3) + ", mean " + fixed(s.mean, 3) +
                                     ", sd " + fixed(s.stddev, 3) + ", min " + fixed(s.min, 3) +
                                     ", max " + fixed(s.max, 3) + " Mrays/s over " +
                                     std::to_string(s.scoredUpdates) + " updates");
        line("mean rays:", fixed(s.meanRays, 2) + " samples per pixel");
    } else {
        line("rays per second:", "no statistics update completed (fewer than 10 frames committed)");
    }
    if (s.deviceKernelSeconds > 0.0) {
        line("device-measured:", fixed(s.deviceMraysPerSecond, 3) + " Mrays/s (" +
                                     std::to_string(s.deviceFrames) +
                                     (s.deviceFrames == 1 ? " frame, " : " frames, ") +
                                     fixed(s.deviceKernelSeconds, 2) + " s of kernel time)");
        line("reported/device:", s.scoredUpdates > 0 ? fixed(s.reportedToDeviceRatio, 3)
                                                     : std::string("n/a (nothing reported yet)"));
    } else {
        line("device-measured:", "not available (no profiled frame in the scored period)");
    }
    out += "score: " + fixed(s.score, 3) + " Mrays/s" +
           (f.validationPassed ? "" : " (invalid: the device failed validation)") + "\n";
    return out;
}

std::string BenchReport::json(const RunFacts& f, const Summary& s) const {
    JsonWriter w;
    w.beginObject();
    w.key("raymeter_version").value(f.version);
    w.key("kernel_sha256").value(f.kernelSha256);
    w.key("timestamp").value(f.timestamp);
    w.key("interrupted").value(s.interrupted);
    w.key("device").beginObject();
    w.key("name").value(f.device.name);
    w.key("type").value(f.device.type);
    w.key("vendor").value(f.device.vendor);
    w.key("platform").value(f.device.platformName);
    w.key("version").value(f.device.version);
    w.key("driver_version").value(f.device.driverVersion);
    w.key("compute_units").value(std::int64_t(f.device.computeUnits));
    w.endObject();
    w.key("kernel_build_seconds").value(f.kernelBuildSeconds);
    w.key("first_dispatch_seconds").value(f.firstDispatchSeconds);
    w.key("work_group").value(f.workGroup);
    w.key("requested_seconds").value(f.requestedSeconds);
    w.key("elapsed_seconds").value(s.elapsedSeconds);
    w.key("warmup").beginObject();
    w.key("ended").value(s.warmupEnded);
    w.key("seconds").value(s.warmupSeconds);
    w.key("updates_excluded").value(std::int64_t(s.warmupUpdates));
    w.endObject();
    w.key("frames_committed").value(s.framesCommitted);
    w.key("frames_skipped").value(s.framesSkipped);
    w.key("rays_per_second").beginObject();
    w.key("unit").value("Mrays/s");
    w.key("updates").value(std::int64_t(s.scoredUpdates));
    w.key("median").value(s.median);
    w.key("mean").value(s.mean);
    w.key("stddev").value(s.stddev);
    w.key("min").value(s.min);
    w.key("max").value(s.max);
    w.endObject();
    w.key("mean_rays").value(s.meanRays);
    w.key("device_measured").beginObject();
    w.key("mrays_per_second").value(s.deviceMraysPerSecond);
    w.key("kernel_seconds").value(s.deviceKernelSeconds);
    w.key("samples").value(s.deviceSamples);
    w.key("frames").value(s.deviceFrames);
    w.key("reported_to_device_ratio").value(s.reportedToDeviceRatio);
    w.endObject();
    w.key("score_mrays_per_second").value(s.score);
    w.key("timeline").beginArray();
    for (const TimelineEntry& e : timeline_) {
        w.beginObject();
        w.key("seconds").value(e.seconds);
        w.key("fps_label").value(e.update.fpsText);
        w.key("rays_per_sec_label").value(e.update.raysPerSecondText);
        w.key("avg_rays_per_sec_label").value(e.update.averageText);
        w.key("rays").value(e.update.raysBefore);
        w.key("rays_next").value(e.update.raysAfter);
        w.key("rays_per_second").value(double(e.update.raysPerSecond));
        w.key("frame_duration").value(e.update.frameDuration);
        w.key("scored").value(e.scored);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.str() + "\n";
}

std::string BenchReport::withValidation(std::string record, const ValidationResult& validation) {
    record.insert(record.rfind('}'),
                  std::string(",\"score_valid\":") + (validation.passed() ? "true" : "false") +
                      ",\"validation\":" +
                      validation.json().dump(-1, ' ', false,
                                             nlohmann::ordered_json::error_handler_t::replace));
    return record;
}

} // namespace raymeter
