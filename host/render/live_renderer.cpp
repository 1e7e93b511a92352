/*
 * Drives the live image on one device. setUp makes the queue, the time and ray-count buffers and
 * the pipeline, and resets the clocks. draw, called once per display tick, writes both parameters,
 * encodes one dispatch into the view's drawable, presents it and commits without waiting.
 * Completion handlers run on runtime threads: they pass each frame's timing to the frame observer
 * and park the first error in a shared FailedWork, which the next draw turns into failure_ and
 * frameFailed(). Once failure_ is set, draw does nothing.
 */
#include "host/render/live_renderer.hpp"

#include "host/render/frame_encoder.hpp"
#include "host/render/kernel_options.hpp"
#include "host/render/kernel_pipeline.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/gpu_texture.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"
#include "platform/view/render_view.hpp"

#include <cstring>
#include <mutex>

namespace raymeter {

namespace {

// Only workGroupText and firstDispatch call this, and both need isReady(), so computePS_ is a
// pipeline that passed setUp's shape check.
GridSize frameShape(const ComputePipeline& pipeline) {
    // The set-up checked that the kernel has a shape for the frame.
    return *FrameEncoder::groupShape(pipeline.groupLimits(), KernelAbi::kFrameWidth,
                                     KernelAbi::kFrameHeight);
}

} // namespace

// Frames end on OpenCL runtime threads; the first error among them waits here for draw().
struct LiveRenderer::FailedWork {
    std::mutex mutex;
    // Holds only the first text noted; later errors from other frames are dropped.
    std::optional<std::string> error;

    // Called from completion handlers on runtime threads while draw may be reading, hence the
    // lock.
    void note(const std::string& text) {
        std::lock_guard lock(mutex);
        if (!error) {
            error = text;
        }
    }
    // Returns a copy taken under the lock, so the caller can use it after the lock is released.
    std::optional<std::string> first() {
        std::lock_guard lock(mutex);
        return error;
    }
};

// failedWork_ is shared so that each completion handler holds its own reference and can still
// write to it after this renderer is gone.
LiveRenderer::LiveRenderer(std::shared_ptr<GpuDevice> device, Now now, QObject* parent)
    : FrameSource(parent), now_(std::move(now)), dev_(std::move(device)), startTime_(now_()),
      failedWork_(std::make_shared<FailedWork>()) {}

bool LiveRenderer::setUp(const std::string& source, const std::string& options,
                         const LineSink& report) {
    queue_ = dev_->newCommandQueue();
    // Sizes match what updateTime (a float) and updateRayCount (a 64-bit integer) copy in.
    timeBuffer_ = dev_->newBuffer(sizeof(float));
    rayCountBuffer_ = dev_->newBuffer(sizeof(std::int64_t));
    // The animation clock starts here, so the first frame's time includes the compilation.
    // The statistics period starts with the first committed frame.
    startTime_ = now_();
    stats_.fpsCounterStartTime.reset();
    // Without a queue the renderer can never be ready, so no kernel is built.
    if (!queue_) {
        return false; // nothing could ever be drawn
    }
    KernelPipeline::Result made = KernelPipeline::build(*dev_, source, options);
    switch (made.stage) {
    case KernelPipeline::Stage::Built:
        break;
    case KernelPipeline::Stage::Compile:
        report("unhandled");
        report(made.error);
        return false;
    case KernelPipeline::Stage::Entry:
        return false;
    case KernelPipeline::Stage::Pipeline:
        report("Failed to make compute pipeline");
        return false;
    }
    // The kernel must be able to cover the fixed drawable in some work-group shape.
    if (!FrameEncoder::groupShape(made.pipeline->groupLimits(), KernelAbi::kFrameWidth,
                                  KernelAbi::kFrameHeight)) {
        report("Failed to make compute pipeline");
        return false;
    }
    // The pipeline is stored only after the shape check passes; for example, 1250 ms of build
    // becomes 1.25 seconds.
    computePS_ = std::move(made.pipeline);
    buildSeconds_ = made.milliseconds / 1000.0;
    return true;
}

void LiveRenderer::setKernel(std::string source, std::optional<std::string> options) {
    kernelSource_ = std::move(source);
    kernelOptions_ = std::move(options);
}

std::vector<DeviceInfo> LiveRenderer::deviceInfos() const {
    if (!dev_) {
        return {};
    }
    return {dev_->info()};
}

bool LiveRenderer::start(const LineSink& report) {
    if (!dev_) {
        return false;
    }
    // Options given through setKernel win; otherwise the device's own choice from KernelOptions is
    // used.
    return setUp(kernelSource_,
                 kernelOptions_ ? *kernelOptions_ : KernelOptions::forDevice(dev_->info()), report);
}

void LiveRenderer::finishFrames() {
    if (queue_) {
        queue_->finish();
    }
}

void LiveRenderer::runFrames(RenderView& view, int framesPerSecond) {
    view.setPreferredFramesPerSecond(framesPerSecond);
}

void LiveRenderer::pauseFrames(RenderView& view) {
    view.setPaused(true);
}

std::int64_t LiveRenderer::framesSkipped(const RenderView& view) const {
    return std::int64_t(view.framesSkipped());
}

void LiveRenderer::prepareView(RenderView& view) {
    view.setFramebufferOnly(false);
    view.setAutoResizeDrawable(false);
    view.setDrawableSize(QSize(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
}

void LiveRenderer::updateTime() {
    if (!timeBuffer_) {
        return;
    }
    // For example, 2.5 seconds after setUp writes 2.5f for the kernel to read.
    const double seconds = std::chrono::duration<double>(now_() - startTime_).count();
    const float time = static_cast<float>(seconds);
    std::memcpy(timeBuffer_->contents(), &time, sizeof time);
}

void LiveRenderer::updateRayCount() {
    if (!rayCountBuffer_) {
        return;
    }
    const std::int64_t rays = stats_.rays;
    std::memcpy(rayCountBuffer_->contents(), &rays, sizeof rays);
}

void LiveRenderer::drawableSizeWillChange(RenderView&, QSize) {
    // The drawable keeps its fixed size; the view scales it for display.
}

void LiveRenderer::draw(RenderView& view) {
    if (failure_) {
        return; // the device failed: no more frames
    }
    // An error noted on a runtime thread surfaces here, so frameFailed() is always emitted from
    // draw.
    if (const std::optional<std::string> error = failedWork_->first()) {
        fail(*error);
        return;
    }
    const std::shared_ptr<Drawable> drawable = view.currentDrawable();
    if (!drawable) {
        return;
    }
    if (!queue_) {
        return;
    }
    // Both parameters are written before encoding, so the frame reads this tick's time and ray
    // count.
    updateTime();
    updateRayCount();
    const std::unique_ptr<CommandBuffer> commandBuffer = queue_->commandBuffer();
    // The kernel reads both parameters: without them, or without a pipeline, there is no frame.
    if (!commandBuffer ||
        !FrameEncoder::encode(*commandBuffer, {computePS_, drawable->sharedTexture(), timeBuffer_,
                                               rayCountBuffer_})) {
        return;
    }
    commandBuffer->presentDrawable(drawable);
    if (frameObserver_) {
        commandBuffer->addCompletedHandler(
            [observer = frameObserver_, rays = stats_.rays,
             committed = now_()](const FrameTiming& timing) { observer(timing, rays, committed); });
    }
    commandBuffer->addCompletedHandler([failed = failedWork_](const FrameTiming& timing) {
        if (!timing.ok) {
            failed->note(timing.error);
        }
    });
    commandBuffer->commit();
    // An Error status here means the commit itself failed and is handled at once; work that fails
    // later reaches draw only through FailedWork.
    if (commandBuffer->status() == CommandBuffer::Status::Error) {
        fail(commandBuffer->error()); // the work never reached the device: not a frame
        return;
    }
    onFrameCommitted();
}

void LiveRenderer::fail(const std::string& error) {
    // An empty error gets a fixed text, so failure() is never an empty string once set.
    failure_ = error.empty() ? std::string("a frame failed") : error;
    emit frameFailed();
}

void LiveRenderer::onFrameCommitted() {
    ++committedFrames_;
    // Every committed frame counts, but an update comes back only sometimes; only then is
    // lastUpdate_ replaced and statisticsUpdated() emitted.
    std::optional<ThroughputStats::Update> update = ThroughputStats::frameCommitted(stats_, now_());
    if (!update) {
        return;
    }
    lastUpdate_ = std::move(update);
    emit statisticsUpdated();
}

std::string LiveRenderer::workGroupText() const {
    return FrameEncoder::shapeText(frameShape(*computePS_));
}

void LiveRenderer::firstDispatch() {
    const GridSize group = frameShape(*computePS_);
    // The image is the size of a single work-group, so this dispatch runs one group.
    auto texture = dev_->newTexture(int(group.width), int(group.height), PixelFormat::BGRA8Unorm);
    updateTime();
    updateRayCount();
    auto commandBuffer = queue_->commandBuffer();
    if (!commandBuffer || !FrameEncoder::encode(*commandBuffer, {computePS_, texture, timeBuffer_,
                                                                 rayCountBuffer_})) {
        throw Failure("the first frame could not be encoded on " +
                      TerminalText::escape(dev_->name()));
    }
    commandBuffer->commit();
    // Unlike draw, this waits, so a compile the driver defers until the first dispatch finishes
    // here.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != CommandBuffer::Status::Completed) {
        throw Failure("the first frame failed on " + TerminalText::escape(dev_->name()) + ": " +
                      commandBuffer->error());
    }
}

} // namespace raymeter
