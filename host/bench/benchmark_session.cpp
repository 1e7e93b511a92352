#include "host/bench/benchmark_session.hpp"

#include "host/render/frame_encoder.hpp"
#include "host/window/view_controller.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"
#include "platform/view/render_view.hpp"

#include <mutex>
#include <stdexcept>
#include <vector>

namespace raymeter {

namespace {

double secondsBetween(BenchmarkSession::Clock::time_point from,
                      BenchmarkSession::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

RenderView& renderViewOf(ViewController& controller) {
    RenderView* view = controller.renderView();
    if (!view) {
        throw std::logic_error("a benchmark session needs a controller with a render view");
    }
    return *view;
}

} // namespace

// Frame timings arrive on OpenCL runtime threads.
struct BenchmarkSession::FrameLog {
    std::mutex mutex;
    std::vector<BenchReport::FrameRecord> frames;
};

BenchmarkSession::BenchmarkSession(ViewController& controller, double seconds, QObject* parent)
    : QObject(parent), controller_(controller), view_(renderViewOf(controller)), seconds_(seconds),
      sensorsAtStart_(SensorReadings::read()), start_(Clock::now()),
      frames_(std::make_shared<FrameLog>()) {
    view_.setPreferredFramesPerSecond(kFramesPerSecond);
    controller_.setFrameObserver([frames = frames_, start = start_](const FrameTiming& timing,
                                                                    std::int64_t rays,
                                                                    Clock::time_point at) {
        if (timing.ok) {
            std::lock_guard lock(frames->mutex);
            frames->frames.push_back({secondsBetween(start, at), rays, timing.kernelBusyNs});
        }
    });
    updates_ = connect(&controller_, &ViewController::statisticsUpdated, this, [this] {
        if (controller_.lastUpdate()) {
            report_.addUpdate(secondsBetween(start_, Clock::now()), *controller_.lastUpdate());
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
        if (controller_.queue()) {
            controller_.queue()->finish();
        }
        controller_.setFrameObserver({});
    }
}

std::string BenchmarkSession::workGroupText(const ViewController& controller) {
    // The set-up checked that the kernel has a shape for the window's image.
    const GridSize group = *FrameEncoder::groupShape(
        controller.computePS()->groupLimits(), KernelAbi::kFrameWidth, KernelAbi::kFrameHeight);
    return FrameEncoder::shapeText(group);
}

void BenchmarkSession::firstDispatch(ViewController& controller, GpuDevice& device) {
    const GridSize group = *FrameEncoder::groupShape(
        controller.computePS()->groupLimits(), KernelAbi::kFrameWidth, KernelAbi::kFrameHeight);
    auto texture = device.newTexture(int(group.width), int(group.height), PixelFormat::BGRA8Unorm);
    controller.updateTime();
    controller.updateRayCount();
    auto commandBuffer = controller.queue()->commandBuffer();
    if (!commandBuffer || !FrameEncoder::encode(*commandBuffer, {controller.computePS(), texture,
                                                                 controller.timeBuffer(),
                                                                 controller.rayCountBuffer()})) {
        throw Failure("the first frame could not be encoded on " +
                      TerminalText::escape(device.name()));
    }
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != CommandBuffer::Status::Completed) {
        throw Failure("the first frame failed on " + TerminalText::escape(device.name()) + ": " +
                      commandBuffer->error());
    }
}

nlohmann::ordered_json BenchmarkSession::record(BenchReport::RunFacts facts) const {
    facts.sensorsAtStart = sensorsAtStart_;
    facts.sensorsAtEnd = sensorsAtEnd_;
    return report_.json(facts, *summary_);
}

double BenchmarkSession::elapsedSeconds() const {
    return elapsed_ ? *elapsed_ : secondsBetween(start_, Clock::now());
}

void BenchmarkSession::cancel() {
    if (!isFinished()) {
        end(true);
    }
}

void BenchmarkSession::check() {
    if (!isFinished() && elapsedSeconds() >= seconds_) {
        end(false);
    }
}

void BenchmarkSession::end(bool interrupted) {
    watch_.stop();
    elapsed_ = secondsBetween(start_, Clock::now());
    disconnect(updates_);
    // Let the frames still in flight end so that their device timings are in.
    view_.setPaused(true);
    if (controller_.queue()) {
        controller_.queue()->finish();
    }
    controller_.setFrameObserver({});
    sensorsAtEnd_ = SensorReadings::read();
    std::vector<BenchReport::FrameRecord> frames;
    {
        std::lock_guard lock(frames_->mutex);
        frames = std::move(frames_->frames);
    }
    for (const BenchReport::FrameRecord& frame : frames) {
        report_.addFrame(frame);
    }
    report_.setFrameCounts(std::int64_t(controller_.committedFrames()),
                           std::int64_t(view_.framesSkipped()));
    summary_ = report_.summarize(*elapsed_, interrupted);
    emit finished(interrupted);
}

} // namespace raymeter
