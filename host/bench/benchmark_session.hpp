#pragma once

#include "host/bench/bench_report.hpp"
#include "host/bench/energy_sensors.hpp"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace raymeter {

class FrameSource;
class RenderView;

// One timed benchmark measurement: what `raymeter bench` (one device, or several sharing every
// frame with --together) and the window's "Run Benchmark" run. It takes a frame source whose
// set-up is complete and the render view whose delegate draws with it, has the source run its
// frames (a source paced by the view at kFramesPerSecond, one that waits for its frames back to
// back) and records every statistics update and every frame's device timing in a BenchReport,
// so that every source is scored by the same rules. After `seconds`, or when cancelled, it
// pauses the frames, lets those in flight end (so their device timings are in), detaches itself
// and summarises; then finished() is emitted. A frame that fails ends the run at once, marked
// interrupted, with failure() saying why. The frames stay paused: the caller decides what runs
// next. The energy is read at every statistics update from the source's devices' sensors, each
// sensor once (EnergySensors).
class BenchmarkSession : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFramesPerSecond = 60;
    static constexpr int kCheckMilliseconds = 20; // how often the end of the run is checked
    // The lengths a user may ask for, in seconds.
    static constexpr double kMinSeconds = 5.0;
    static constexpr double kMaxSeconds = 86400.0;
    // Shorter runs cannot be judged stable: warm-up takes up to 10 s, and the stability verdict
    // needs BenchReport::kMinStabilityUpdates scored updates, which a device at the target frame
    // time gives in 10 s and a slower one later.
    static constexpr double kMinSecondsForStability = 30.0;

    // The run starts now.
    BenchmarkSession(FrameSource& source, RenderView& view, double seconds,
                     QObject* parent = nullptr);
    ~BenchmarkSession() override;

    double requestedSeconds() const { return seconds_; }
    // Seconds since the start, frozen at the end of the run.
    double elapsedSeconds() const;
    bool isFinished() const { return summary_.has_value(); }
    // Seconds since the last frame's work ended on the device (since the start before the
    // first): figures from before that time are all a status line can show.
    double secondsSinceLastFrame() const;

    // Ends the run now, marked interrupted (nothing happens once it has finished).
    void cancel();
    // What ended the run when a frame failed: FrameSource::failure(), the OpenCL error (or for
    // devices sharing frames a message naming the device). Such a run ends at once, marked
    // interrupted.
    const std::optional<std::string>& failure() const { return failure_; }

    // `facts` with the temperatures and clock rates read at the run's start and end.
    BenchReport::RunFacts withSensors(BenchReport::RunFacts facts) const;

    // Available once finished.
    const BenchReport& report() const { return report_; }
    const BenchReport::Summary& summary() const { return *summary_; }

  signals:
    void finished(bool interrupted);

  private:
    struct FrameLog;
    // The sensors of a source's devices; none for a source without devices.
    static std::optional<EnergySensors> openEnergySensors(const std::vector<DeviceInfo>& devices);
    // The energy since the start, `seconds` into the run; empty without a reading.
    std::optional<double> readJoules(double seconds);
    void check();
    void end(bool interrupted);

    FrameSource& source_;
    RenderView& view_;
    const double seconds_;
    const SensorReadings sensorsAtStart_; // read before the clock starts
    SensorReadings sensorsAtEnd_;
    std::optional<EnergySensors> sensors_; // found before the clock starts
    const Clock::time_point start_;
    std::shared_ptr<FrameLog> frames_;
    QMetaObject::Connection updates_;
    QMetaObject::Connection failures_;
    std::optional<std::string> failure_;
    QTimer watch_;
    BenchReport report_;
    std::optional<double> elapsed_;
    std::optional<BenchReport::Summary> summary_;
};

} // namespace raymeter
