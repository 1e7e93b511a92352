#include "host/render/offscreen_renderer.hpp"

#include "host/render/frame_encoder.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_function.hpp"
#include "platform/gpu/gpu_library.hpp"
#include "platform/gpu/gpu_texture.hpp"

#include <chrono>
#include <cstring>

namespace raymeter {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

OffscreenRenderer::BuildResult OffscreenRenderer::build(std::shared_ptr<GpuDevice> device,
                                                        const std::string& source,
                                                        const std::string& entry,
                                                        const std::string& options) {
    BuildResult result;
    const auto start = Clock::now();
    LibraryResult library = device->newLibraryWithSource(source, options);
    if (!library.library) {
        result.error = library.error;
        return result;
    }
    auto function = library.library->newFunctionWithName(entry);
    if (!function) {
        result.error = "the kernel source has no entry function '" + entry + "'";
        return result;
    }
    PipelineResult pipeline = device->newComputePipelineState(*function);
    if (!pipeline.pipeline) {
        result.error = pipeline.error;
        return result;
    }
    result.milliseconds = millisecondsSince(start);

    auto queue = device->newCommandQueue();
    if (!queue) {
        result.error = "cannot create a command queue on " + device->name();
        return result;
    }
    std::unique_ptr<OffscreenRenderer> renderer(new OffscreenRenderer());
    renderer->device_ = std::move(device);
    renderer->queue_ = std::move(queue);
    renderer->pipeline_ = std::move(pipeline.pipeline);
    renderer->timeBuffer_ = renderer->device_->newBuffer(sizeof(float));
    renderer->raysBuffer_ = renderer->device_->newBuffer(sizeof(std::int64_t));
    result.renderer = std::move(renderer);
    return result;
}

void OffscreenRenderer::setTarget(int width, int height, PixelFormat format) {
    const std::optional<GridSize> shape =
        FrameEncoder::groupShape(pipeline_->groupLimits(), width, height);
    if (!shape) {
        throw RenderError(FrameEncoder::noShapeReason(*pipeline_, width, height, device_->name()));
    }
    target_ = device_->newTexture(width, height, format);
    chosen_ = *shape;
}

const GroupLimits& OffscreenRenderer::groupLimits() const {
    return pipeline_->groupLimits();
}

FrameTime OffscreenRenderer::render(float time, std::int64_t rays) {
    if (!target_) {
        throw RenderError("no image to render into");
    }
    std::memcpy(timeBuffer_->contents(), &time, sizeof time);
    std::memcpy(raysBuffer_->contents(), &rays, sizeof rays);

    auto commandBuffer = queue_->commandBuffer();
    const FrameEncoder::Frame encoded{pipeline_, target_, timeBuffer_, raysBuffer_};
    const bool ok = FrameEncoder::encode(*commandBuffer, encoded, threadsPerGroup());
    if (!ok) {
        throw RenderError("the frame could not be encoded");
    }

    // The handler runs on a runtime thread; waitUntilCompleted returns after it has finished.
    auto timing = std::make_shared<FrameTiming>();
    commandBuffer->addCompletedHandler([timing](const FrameTiming& t) { *timing = t; });
    const auto start = Clock::now();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    FrameTime frame;
    frame.wallMs = millisecondsSince(start);
    if (commandBuffer->status() != CommandBuffer::Status::Completed) {
        const std::string error = commandBuffer->error();
        throw RenderError(error.empty() ? "the frame did not complete" : error);
    }
    if (timing->kernelEndNs > timing->kernelStartNs) {
        frame.deviceMs = double(timing->kernelEndNs - timing->kernelStartNs) / 1e6;
    }
    return frame;
}

std::vector<std::byte> OffscreenRenderer::readPixels() {
    if (!target_) {
        throw RenderError("no image to read");
    }
    return target_->readPixels(queue_->clQueue());
}

} // namespace raymeter
