#include "host/bench/benchmark_session.hpp"

#include "host/bench/energy_sensors.hpp"
#include "host/render/live_renderer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/system_root.hpp"
#include "platform/view/render_view.hpp"

#include <mutex>
#include <vector>

namespace raymeter {

namespace {

double secondsBetween(BenchmarkSession::Clock::time_point from,
                      BenchmarkSession::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

EnergyMeter BenchmarkSession::openEnergyMeter(const GpuDevice* device) {
    // The device maps to its sensor as each device of a shared run does.
    return EnergyMeter::open(device ? EnergySensors::deviceOf(device->info()).target
                                    : EnergyMeter::Target{},
                             SystemRoot::path());
}

std::vector<EnergyAccount::Channel> BenchmarkSession::accountChannels(const EnergyMeter& meter) {
    std::vector<EnergyAccount::Channel> channels;
    for (const EnergyMeter::Channel& c : meter.channels()) {
        channels.push_back({c.power, c.rangeMicrojoules});
    }
    return channels;
}

// Frame timings arrive on OpenCL runtime threads.
struct BenchmarkSession::FrameLog {
    std::mutex mutex;
    std::vector<BenchReport::FrameRecord> frames;
    std::optional<BenchmarkSession::Clock::time_point> lastEnd; // of the last finished frame
};

BenchmarkSession::BenchmarkSession(LiveRenderer& renderer, RenderView& view, double seconds,
                                   QObject* parent)
    : QObject(parent), renderer_(renderer), view_(view), seconds_(seconds),
      sensorsAtStart_(SensorReadings::read(SystemRoot::path())),
      energy_(openEnergyMeter(renderer.dev().get())), joules_(accountChannels(energy_)),
      start_(Clock::now()), frames_(std::make_shared<FrameLog>()) {
    report_.setLoadAtStart(BenchReport::readLoad(0.0));
    report_.setEnergySource({energy_.domain(), energy_.resolution(), energy_.unavailable()});
    if (energy_.available()) {
        joules_.add(0.0, energy_.read());
    }
    view_.setPreferredFramesPerSecond(kFramesPerSecond);
    renderer_.setFrameObserver([frames = frames_, start = start_](const FrameTiming& timing,
                                                                  std::int64_t rays,
                                                                  Clock::time_point at) {
        if (timing.ok) {
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(frames->mutex);
            frames->frames.push_back({secondsBetween(start, at), rays, timing.kernelBusyNs});
            frames->lastEnd = now;
        }
    });
    updates_ = connect(&renderer_, &LiveRenderer::statisticsUpdated, this, [this] {
        if (renderer_.lastUpdate()) {
            const double at = secondsBetween(start_, Clock::now());
            std::optional<double> joules;
            if (energy_.available()) {
                joules = joules_.add(at, energy_.read());
            }
            report_.addUpdate(at, *renderer_.lastUpdate(), BenchReport::readLoad(at), joules);
        }
    });
    failures_ = connect(&renderer_, &LiveRenderer::frameFailed, this, [this] {
        if (!isFinished()) {
            failure_ = renderer_.failure();
            end(true);
        }
    });
    watch_.setTimerType(Qt::PreciseTimer);
    connect(&watch_, &QTimer::timeout, this, &BenchmarkSession::check);
    watch_.start(kCheckMilliseconds);
}

BenchmarkSession::~BenchmarkSession() {
    if (!isFinished()) {
        // Detach without a report: the frames in flight must not log into a freed session.
        view_.setPaused(true);
        if (renderer_.queue()) {
            renderer_.queue()->finish();
        }
        renderer_.setFrameObserver({});
    }
}

BenchReport::RunFacts BenchmarkSession::withSensors(BenchReport::RunFacts facts) const {
    facts.sensorsAtStart = sensorsAtStart_;
    facts.sensorsAtEnd = sensorsAtEnd_;
    return facts;
}

double BenchmarkSession::elapsedSeconds() const {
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
    if (!isFinished() && renderer_.failure()) {
        failure_ = renderer_.failure(); // the device failed before the run started
        end(true);
    } else if (!isFinished() && elapsedSeconds() >= seconds_) {
        end(false);
    }
}

void BenchmarkSession::end(bool interrupted) {
    watch_.stop();
    elapsed_ = secondsBetween(start_, Clock::now());
    disconnect(updates_);
    disconnect(failures_);
    // Let the frames still in flight end so that their device timings are in.
    view_.setPaused(true);
    if (renderer_.queue()) {
        renderer_.queue()->finish();
    }
    renderer_.setFrameObserver({});
    sensorsAtEnd_ = SensorReadings::read(SystemRoot::path());
    std::vector<BenchReport::FrameRecord> frames;
    {
        std::lock_guard lock(frames_->mutex);
        frames = std::move(frames_->frames);
    }
    for (const BenchReport::FrameRecord& frame : frames) {
        report_.addFrame(frame);
    }
    report_.setEnergyReadingsMissed(joules_.missedReadings());
    report_.setFrameCounts(std::int64_t(renderer_.committedFrames()),
                           std::int64_t(view_.framesSkipped()));
    summary_ = report_.summarize(*elapsed_, interrupted);
    emit finished(interrupted);
}

} // namespace raymeter
