/*
 * Runs the timed measurement for a shared renderer. run() reads the start sensors and builds the
 * energy reader before the clock starts, restarts the renderer, then draws frames back to back
 * until the requested seconds pass, `stop` returns true, or a frame throws. Statistics updates
 * reach the report through a Qt connection that exists only while the loop runs; each one is
 * recorded with the machine load and energy at its time, and each frame with its slowest share's
 * kernel time. end() freezes the elapsed time, reads the end sensors and builds the summary.
 */
#include "host/bench/shared_benchmark_session.hpp"

#include "host/render/shared_live_renderer.hpp"
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/system_root.hpp"

#include <QObject>

#include <algorithm>

namespace raymeter {

namespace {

double secondsBetween(SharedBenchmarkSession::Clock::time_point from,
                      SharedBenchmarkSession::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

SharedBenchmarkSession::SharedBenchmarkSession(SharedLiveRenderer& renderer, double seconds)
    : renderer_(renderer), seconds_(seconds) {}

double SharedBenchmarkSession::elapsedSeconds() const {
    if (elapsed_) {
        return *elapsed_;
    }
    // Before run() there is no start, so this gives 0.0; during the loop it is the live time, and
    // after end() the frozen value above.
    return start_ ? secondsBetween(*start_, Clock::now()) : 0.0;
}

BenchReport::RunFacts SharedBenchmarkSession::withSensors(BenchReport::RunFacts facts) const {
    facts.sensorsAtStart = sensorsAtStart_;
    facts.sensorsAtEnd = sensorsAtEnd_;
    return facts;
}

void SharedBenchmarkSession::run(const Stop& stop, const Tick& tick) {
    // A set start means run() has already begun, so a second call does nothing and the first
    // measurement is kept.
    if (start_) {
        return;
    }
    sensorsAtStart_ = SensorReadings::read(SystemRoot::path()); // before the clock starts
    std::vector<EnergySensors::Device> devices;
    for (std::size_t i = 0; i < renderer_.devices(); ++i) {
        devices.push_back(EnergySensors::deviceOf(renderer_.renderer(i).device().info()));
    }
    energy_.emplace(devices, SystemRoot::path());
    report_.setEnergySource(energy_->source());
    renderer_.restart();
    report_.setLoadAtStart(BenchReport::readLoad(0.0));
    start_ = Clock::now();
    // Takes a reading at time zero, right after the clock starts; its result is not added to the
    // report.
    energy_->read(0.0);
    const QMetaObject::Connection updates =
        QObject::connect(&renderer_, &SharedLiveRenderer::statisticsUpdated, [this] {
            // An update signal with no last update to read is ignored rather than recorded.
            if (renderer_.lastUpdate()) {
                const double at = secondsBetween(*start_, Clock::now());
                report_.addUpdate(at, *renderer_.lastUpdate(), BenchReport::readLoad(at),
                                  energy_->read(at));
            }
        });
    bool interrupted = false;
    while (elapsedSeconds() < seconds_) {
        if (stop && stop()) {
            interrupted = true;
            break;
        }
        // The ray count is read before the frame is drawn, so the frame's record carries the count
        // in force when it began.
        const std::int64_t rays = renderer_.rays();
        try {
            renderer_.drawFrame();
        } catch (const RenderError& e) {
            failure_ = e.what();
            interrupted = true;
            break;
        } catch (const ClError& e) {
            failure_ = std::string("a shared frame failed: ") + e.what();
            interrupted = true;
            break;
        }
        // The frame's time on the devices' own timers is its slowest band's kernel.
        double kernelMs = 0.0;
        for (const auto& share : renderer_.frames().shares()) {
            kernelMs = std::max(kernelMs, share.time.deviceMs);
        }
        report_.addFrame(
            {secondsBetween(*start_, Clock::now()), rays, std::uint64_t(kernelMs * 1e6)});
        if (tick) {
            tick();
        }
    }
    // Disconnecting before end() keeps any later statistics update from being added after the
    // elapsed time is frozen.
    QObject::disconnect(updates);
    end(interrupted);
}

void SharedBenchmarkSession::end(bool interrupted) {
    // Setting elapsed_ freezes elapsedSeconds() at this value from now on.
    elapsed_ = secondsBetween(*start_, Clock::now());
    sensorsAtEnd_ = SensorReadings::read(SystemRoot::path());
    report_.setEnergyReadingsMissed(energy_->missedReadings());
    // Frames are drawn when the previous one is done: none is ever skipped.
    report_.setFrameCounts(std::int64_t(renderer_.committedFrames()), 0);
    // Once summary_ is set, isFinished() turns true and summary() may be read.
    summary_ = report_.summarize(*elapsed_, interrupted);
}

} // namespace raymeter
