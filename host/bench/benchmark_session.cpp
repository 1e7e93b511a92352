/*
 * Runs one timed measurement. The constructor takes the start sensor readings, opens the energy
 * sensors, starts the clock, installs a frame observer and two signal connections, then starts a
 * precise timer and has the source run its frames. Frame timings arrive on other threads into a
 * shared, mutex-guarded FrameLog, while statistics updates and failures go straight into the
 * report on the object's own thread. The timer's check(), cancel() or a frame failure calls end(),
 * which stops things in order, moves the logged frames into the report, summarises and emits
 * finished(). isFinished() depends only on the summary, and each of those paths tests it first.
 */
#include "host/bench/benchmark_session.hpp"

#include "host/render/frame_source.hpp"
#include "platform/os/system_root.hpp"
#include "platform/view/render_view.hpp"

#include <mutex>
#include <vector>

namespace raymeter {

namespace {

// Converts a steady-clock interval to seconds; e.g. 1500 ms from `from` to `to` gives 1.5, and a
// reversed pair gives a negative value.
double secondsBetween(BenchmarkSession::Clock::time_point from,
                      BenchmarkSession::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

std::optional<EnergySensors>
BenchmarkSession::openEnergySensors(const std::vector<DeviceInfo>& devices) {
    // With no devices there is no sensors object at all, so the report gets no energy source and
    // readJoules stays empty.
    if (devices.empty()) {
        return std::nullopt;
    }
    std::vector<EnergySensors::Device> sensors;
    for (const DeviceInfo& info : devices) {
        sensors.push_back(EnergySensors::deviceOf(info));
    }
    return EnergySensors(sensors, SystemRoot::path());
}

std::optional<double> BenchmarkSession::readJoules(double seconds) {
    // EnergySensors::read returns the joules since its first reading, so the call order matters.
    return sensors_ ? sensors_->read(seconds) : std::nullopt;
}

// Frame timings arrive on OpenCL runtime threads.
struct BenchmarkSession::FrameLog {
    // Guards both fields: the observer writes them from runtime threads, while
    // secondsSinceLastFrame and end read them on the session's thread.
    std::mutex mutex;
    std::vector<BenchReport::FrameRecord> frames;
    std::optional<BenchmarkSession::Clock::time_point> lastEnd; // of the last finished frame
};

BenchmarkSession::BenchmarkSession(FrameSource& source, RenderView& view, double seconds,
                                   QObject* parent)
    : QObject(parent), source_(source), view_(view), seconds_(seconds),
      sensorsAtStart_(SensorReadings::read(SystemRoot::path())),
      sensors_(openEnergySensors(source.deviceInfos())), start_(Clock::now()),
      frames_(std::make_shared<FrameLog>()) {
    report_.setLoadAtStart(BenchReport::readLoad(0.0));
    if (sensors_) {
        report_.setEnergySource(sensors_->source());
    }
    // The value is dropped. This first reading is the baseline that later readings count their
    // joules from.
    readJoules(0.0);
    // The lambda captures the shared FrameLog and the start time, not `this`, so a callback still
    // running keeps the log it writes to alive on its own.
    source_.setFrameObserver([frames = frames_, start = start_](const FrameTiming& timing,
                                                                std::int64_t rays,
                                                                Clock::time_point at) {
        if (timing.ok) {
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(frames->mutex);
            // The record's time comes from the `at` the source passes, measured from start.
            // lastEnd takes the observer's own clock instead.
            frames->frames.push_back({secondsBetween(start, at), rays, timing.kernelBusyNs});
            frames->lastEnd = now;
        }
    });
    // Each update is stamped with seconds since start and paired with the energy and load read at
    // that moment. The handle is kept so end() can disconnect it.
    updates_ = connect(&source_, &FrameSource::statisticsUpdated, this, [this] {
        if (source_.lastUpdate()) {
            const double at = secondsBetween(start_, Clock::now());
            const std::optional<double> joules = readJoules(at);
            report_.addUpdate(at, *source_.lastUpdate(), BenchReport::readLoad(at), joules);
        }
    });
    failures_ = connect(&source_, &FrameSource::frameFailed, this, [this] {
        if (!isFinished()) {
            failure_ = source_.failure();
            end(true);
        }
    });
    // A precise timer keeps the check close to its 20 ms interval, so the end of the run is
    // noticed about one interval after `seconds`.
    watch_.setTimerType(Qt::PreciseTimer);
    connect(&watch_, &QTimer::timeout, this, &BenchmarkSession::check);
    watch_.start(kCheckMilliseconds);
    // Frames start last, once the observer and connections are in place, so that no early frame or
    // update goes unrecorded.
    source_.runFrames(view_, kFramesPerSecond);
}

BenchmarkSession::~BenchmarkSession() {
    // A finished session has already detached in end(), so only an unfinished one does it here.
    if (!isFinished()) {
        // Detach without a report: the frames in flight must not log into a freed session.
        source_.pauseFrames(view_);
        source_.finishFrames();
        source_.setFrameObserver({});
    }
}

BenchReport::RunFacts BenchmarkSession::withSensors(BenchReport::RunFacts facts) const {
    facts.sensorsAtStart = sensorsAtStart_;
    facts.sensorsAtEnd = sensorsAtEnd_;
    return facts;
}

double BenchmarkSession::elapsedSeconds() const {
    // Before end() this is live; after it, it is the frozen value.
    return elapsed_ ? *elapsed_ : secondsBetween(start_, Clock::now());
}

double BenchmarkSession::secondsSinceLastFrame() const {
    Clock::time_point last = start_;
    {
        std::lock_guard lock(frames_->mutex);
        if (frames_->lastEnd) {
            last = *frames_->lastEnd;
        }
    }
    // After the end, "now" is rebuilt as start plus the frozen elapsed time, so the value stops
    // growing; e.g. elapsed 30 s with the last frame ending at 29.98 s gives about 0.02.
    return secondsBetween(last, elapsed_ ? start_ + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(*elapsed_))
                                         : Clock::now());
}

void BenchmarkSession::cancel() {
    if (!isFinished()) {
        end(true);
    }
}

void BenchmarkSession::check() {
    // Failure is tested first, so a source that failed is reported with its failure even when the
    // time is also up.
    if (!isFinished() && source_.failure()) {
        failure_ = source_.failure(); // the device failed before the run started
        end(true);
    } else if (!isFinished() && elapsedSeconds() >= seconds_) {
        end(false);
    }
}

void BenchmarkSession::end(bool interrupted) {
    // The timer is stopped and elapsed frozen before waiting for frames in flight, so that wait
    // does not count toward the run's length. The connections are cut so no update lands while the
    // report is being completed.
    watch_.stop();
    elapsed_ = secondsBetween(start_, Clock::now());
    disconnect(updates_);
    disconnect(failures_);
    // Let the frames still in flight end so that their device timings are in.
    source_.pauseFrames(view_);
    source_.finishFrames();
    source_.setFrameObserver({});
    sensorsAtEnd_ = SensorReadings::read(SystemRoot::path());
    std::vector<BenchReport::FrameRecord> frames;
    {
        std::lock_guard lock(frames_->mutex);
        // Moving the frames out under the lock leaves the log empty. The observer was removed
        // above, so nothing is appended afterwards.
        frames = std::move(frames_->frames);
    }
    for (const BenchReport::FrameRecord& frame : frames) {
        report_.addFrame(frame);
    }
    report_.setEnergyReadingsMissed(sensors_ && sensors_->missedReadings());
    report_.setFrameCounts(std::int64_t(source_.committedFrames()), source_.framesSkipped(view_));
    // summary_ is set before the signal, so finished() handlers already see isFinished(), report()
    // and summary().
    summary_ = report_.summarize(*elapsed_, interrupted);
    emit finished(interrupted);
}

} // namespace raymeter
