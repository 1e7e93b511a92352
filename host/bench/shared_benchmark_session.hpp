#pragma once

#include "host/bench/bench_report.hpp"
#include "host/bench/energy_sensors.hpp"
#include "platform/os/sensor_readings.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace raymeter {

class SharedLiveRenderer;

// The timed part of a run in which several devices share every frame (`bench --together`): the
// shared renderer draws frames back to back for the requested seconds, its statistics updates
// and its frames go into a BenchReport, so that the score is the machine's total with the warm-up,
// stall, stability and interval rules of a one-device run. It ends early, marked interrupted,
// when asked to stop or when a device fails (RenderError: the failure, which names the device, is
// kept; likewise a ClError of the runtime). The devices' energy is read at every statistics
// update from their sensors, each sensor once (EnergySensors). Synchronous: run() returns when
// the measurement is over.
class SharedBenchmarkSession {
  public:
    using Clock = std::chrono::steady_clock;
    // Asked between frames: true ends the run, interrupted.
    using Stop = std::function<bool()>;
    // Told after every frame (a status line, say).
    using Tick = std::function<void()>;

    // Takes a shared renderer whose warm-up frame is done.
    SharedBenchmarkSession(SharedLiveRenderer& renderer, double seconds);

    // Restarts the renderer's clock and statistics and measures until the end, `stop` or a
    // device's failure. Runs once.
    void run(const Stop& stop, const Tick& tick = {});

    double requestedSeconds() const { return seconds_; }
    // Seconds since run() started, frozen at the end.
    double elapsedSeconds() const;
    bool isFinished() const { return summary_.has_value(); }
    // What ended the run when a device failed: the RenderError's message, naming the device.
    const std::optional<std::string>& failure() const { return failure_; }

    // Available once finished.
    const BenchReport::Summary& summary() const { return *summary_; }
    const BenchReport& report() const { return report_; }
    // `facts` with the sensors read at the run's start and end.
    BenchReport::RunFacts withSensors(BenchReport::RunFacts facts) const;

  private:
    void end(bool interrupted);

    SharedLiveRenderer& renderer_;
    const double seconds_;
    SensorReadings sensorsAtStart_;
    SensorReadings sensorsAtEnd_;
    std::optional<EnergySensors> energy_; // found before the clock starts
    std::optional<Clock::time_point> start_;
    BenchReport report_;
    std::optional<double> elapsed_;
    std::optional<std::string> failure_;
    std::optional<BenchReport::Summary> summary_;
};

} // namespace raymeter
