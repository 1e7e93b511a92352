/*
 * Renders kernel frames into an image owned by the renderer. build compiles the pipeline and makes
 * the queue and the two parameter buffers; setTarget must run next to allocate the image and fix a
 * work-group shape. render commits a whole-image dispatch and waits for it. commitBand and
 * finishBand split a dispatch of some rows into a commit and a later wait, so several renderers
 * can share one frame; band_ allows one band in flight at a time. Each time is measured on the
 * host clock from commit to completion and, when the device reports kernel start and end, from
 * those as well.
 */
#include "host/render/offscreen_renderer.hpp"

#include "host/render/frame_encoder.hpp"
#include "host/render/kernel_pipeline.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/gpu_buffer.hpp"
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
    // On failure the error of whichever stage stopped the build is passed on, and milliseconds
    // stays 0.
    KernelPipeline::Result made = KernelPipeline::build(*device, source, options, entry);
    if (!made.pipeline) {
        result.error = made.error;
        return result;
    }
    result.milliseconds = made.milliseconds;

    // If no queue can be made, the pipeline just built is dropped with `made`.
    auto queue = device->newCommandQueue();
    if (!queue) {
        result.error = "cannot create a command queue on " + device->name();
        return result;
    }
    // The constructor is private, so build is the only way to get a renderer; that rules out
    // make_unique.
    std::unique_ptr<OffscreenRenderer> renderer(new OffscreenRenderer());
    renderer->device_ = std::move(device);
    renderer->queue_ = std::move(queue);
    renderer->pipeline_ = std::move(made.pipeline);
    // Sizes match the float time and the 64-bit ray count that render and commitBand copy in.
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
    // target_ and chosen_ change only after a shape is found and the image is made, so a throw
    // leaves the previous target in place.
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
    // The shape set by setThreadsPerGroup if any, else the one setTarget chose.
    const bool ok = FrameEncoder::encode(*commandBuffer, encoded, threadsPerGroup());
    if (!ok) {
        throw RenderError("the frame could not be encoded");
    }

    // The handler runs on a runtime thread; waitUntilCompleted returns after it has finished.
    auto timing = std::make_shared<FrameTiming>();
    commandBuffer->addCompletedHandler([timing](const FrameTiming& t) { *timing = t; });
    // Read just before the commit, so wallMs covers the commit and the whole wait.
    const auto start = Clock::now();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    FrameTime frame;
    frame.wallMs = millisecondsSince(start);
    if (commandBuffer->status() != CommandBuffer::Status::Completed) {
        const std::string error = commandBuffer->error();
        throw RenderError(error.empty() ? "the frame did not complete" : error);
    }
    // For example, a start of 1,000,000 ns and an end of 3,500,000 ns give 2.5 ms; without a later
    // end, deviceMs stays 0 and milliseconds() falls back to wallMs.
    if (timing->kernelEndNs > timing->kernelStartNs) {
        frame.deviceMs = double(timing->kernelEndNs - timing->kernelStartNs) / 1e6;
    }
    return frame;
}

// The command buffer of a band that was committed and not yet waited for, and when the host
// committed it and saw it end.
struct OffscreenRenderer::BandInFlight {
    std::unique_ptr<CommandBuffer> commands;
    Clock::time_point committed;
    FrameTiming timing;      // written by the completion handler
    Clock::time_point ended; // likewise
};

OffscreenRenderer::~OffscreenRenderer() {
    if (band_) {
        band_->commands->waitUntilCompleted();
    }
}

std::size_t OffscreenRenderer::frameBytes() const {
    // 0 before setTarget, as there is no image yet.
    return target_ ? target_->byteSize() : 0;
}

void OffscreenRenderer::commitBand(RowBand rows, float time, std::int64_t rays,
                                   std::byte* destination) {
    if (!target_) {
        throw RenderError("no image to render into");
    }
    if (band_) {
        throw RenderError("a band is still in flight on " + device_->name());
    }
    if (!destination) {
        throw RenderError("no memory to read the band back into");
    }
    std::memcpy(timeBuffer_->contents(), &time, sizeof time);
    std::memcpy(raysBuffer_->contents(), &rays, sizeof rays);

    auto band = std::make_shared<BandInFlight>();
    band->commands = queue_->commandBuffer();
    const FrameEncoder::Frame encoded{pipeline_, target_, timeBuffer_, raysBuffer_};
    if (!FrameEncoder::encode(*band->commands, encoded, threadsPerGroup(), rows)) {
        // For example, rows.first 16 and rows.count 8 are reported as rows 16 to 23.
        throw RenderError(
            "rows " + std::to_string(rows.first) + " to " +
            std::to_string(rows.first + rows.count - 1) + " of the " +
            std::to_string(target_->width()) + "x" + std::to_string(target_->height()) +
            " image are not whole work-groups of " + FrameEncoder::shapeText(threadsPerGroup()));
    }
    // The region spans the full width and only the band's rows, so the read-back lands at the
    // band's own offset in a buffer laid out as a whole frame.
    const ImageRegion region{0, std::size_t(rows.first), std::size_t(target_->width()),
                             std::size_t(rows.count)};
    band->commands->readBack(target_, region, destination);
    // The handler runs on a runtime thread, before waitUntilCompleted returns; it keeps only a
    // plain pointer, as the band outlives its command buffer's work.
    BandInFlight* kept = band.get();
    band->commands->addCompletedHandler([kept](const FrameTiming& t) {
        // The end time is taken when the device reports completion, not when finishBand waits, so
        // a late finishBand does not lengthen wallMs.
        kept->ended = Clock::now();
        kept->timing = t;
    });
    band->committed = Clock::now();
    band->commands->commit();
    // band_ is set only after the commit, so a throw earlier in this call leaves no band in
    // flight.
    band_ = std::move(band);
}

FrameTime OffscreenRenderer::finishBand() {
    if (!band_) {
        throw RenderError("no band in flight on " + device_->name());
    }
    // band_ is emptied before waiting, so even when this throws, the next commitBand is allowed.
    const std::shared_ptr<BandInFlight> band = std::move(band_);
    band->commands->waitUntilCompleted();
    if (band->commands->status() != CommandBuffer::Status::Completed) {
        const std::string error = band->commands->error();
        throw RenderError(error.empty() ? "the band did not complete" : error);
    }
    FrameTime frame;
    frame.wallMs = std::chrono::duration<double, std::milli>(band->ended - band->committed).count();
    if (band->timing.kernelEndNs > band->timing.kernelStartNs) {
        frame.deviceMs = double(band->timing.kernelEndNs - band->timing.kernelStartNs) / 1e6;
    }
    return frame;
}

std::vector<std::byte> OffscreenRenderer::readPixels() {
    if (!target_) {
        throw RenderError("no image to read");
    }
    // Read through the renderer's queue, so the texels come after the work already committed on
    // it.
    return target_->readPixels(queue_->clQueue());
}

} // namespace raymeter
