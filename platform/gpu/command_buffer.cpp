/*
 * Records one frame's compute work through a ComputeEncoder and turns it into OpenCL commands when
 * committed. While recording, the encoder edits the buffer's current_ bindings, and each dispatch
 * snapshots them into dispatches_; presentDrawable and readBack queue image read-backs. commit()
 * moves drawables and handlers into a Submission, enqueues every dispatch with fresh parameter
 * copies, then every read-back, flushes, and hands the Submission to the CommandQueue, which keeps
 * it until it has finished. Once submission_ is set, the recording calls are ignored, and status()
 * and error() are read from the Submission.
 */
#include "platform/gpu/command_buffer.hpp"

#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/frame_watchdog.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_texture.hpp"
#include "platform/gpu/submission.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

namespace raymeter {

// The queue's factory lives with what it makes, so that the queue needs nothing of the
// command buffer but its name.
std::unique_ptr<CommandBuffer> CommandQueue::commandBuffer() {
    // Finished frames give their parameter copies back to the pool here, so the new buffer's
    // commit can reuse them.
    prune();
    return std::make_unique<CommandBuffer>(shared_from_this());
}

CommandBuffer::CommandBuffer(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}

CommandBuffer::~CommandBuffer() = default;

// There is one encoder per buffer, reused across encodings; nullptr is returned after commit or
// while an encoding has not been ended.
ComputeEncoder* CommandBuffer::computeCommandEncoder() {
    if (submission_ || encoding_) {
        return nullptr;
    }
    if (!encoder_) {
        encoder_ = std::make_unique<ComputeEncoder>(*this);
    }
    encoding_ = true;
    // Each encoding starts with no pipeline, textures or buffers bound; bindings from an earlier
    // encoding are not carried over.
    current_ = Dispatch{};
    return encoder_.get();
}

void CommandBuffer::presentDrawable(std::shared_ptr<Drawable> drawable) {
    if (drawable) {
        const ImageRegion whole = drawable->texture().wholeRegion();
        presentDrawable(std::move(drawable), whole);
    }
}

// Ignored once committed. The ReadBack carries the drawable and no destination, so enqueueReadBack
// writes into the drawable's own pixels; the drawable itself moves into the Submission at commit.
void CommandBuffer::presentDrawable(std::shared_ptr<Drawable> drawable, ImageRegion region) {
    if (drawable && !submission_) {
        readBacks_.push_back(ReadBack{drawable->sharedTexture(), region, nullptr, drawable});
        drawables_.push_back(std::move(drawable));
    }
}

void CommandBuffer::readBack(std::shared_ptr<GpuTexture> texture, ImageRegion region,
                             std::byte* destination) {
    // A null texture or destination, or a call after commit, records nothing and reports no error.
    if (texture && destination && !submission_) {
        readBacks_.push_back(ReadBack{std::move(texture), region, destination, nullptr});
    }
}

// Null handlers and handlers added after commit are dropped silently.
void CommandBuffer::addCompletedHandler(CompletedHandler handler) {
    if (handler && !submission_) {
        handlers_.push_back(std::move(handler));
    }
}

void CommandBuffer::setWatch(std::string what, double samples) {
    // A later call replaces the earlier watch; it takes effect only when startSubmission reads it
    // at commit.
    watch_.emplace(std::move(what), samples);
}

// Order matters: the regions are checked before anything is enqueued, dispatches go before
// read-backs so the in-order queue reads finished images, and the queue tracks the Submission even
// when the commit failed.
void CommandBuffer::commit() {
    if (submission_) {
        return; // committed once already
    }
    // Made before the try so that a failing commit still has a Submission to complete and hand to
    // the queue.
    std::shared_ptr<Submission> submission = startSubmission();
    bool enqueuedAny = false;
    try {
        // A bad region throws here, while enqueuedAny is still false, so failCommit reports it
        // without waiting on the queue.
        checkReadBacks();
        for (Dispatch& dispatch : dispatches_) {
            enqueueDispatch(dispatch, *submission, enqueuedAny);
        }
        for (const ReadBack& readBack : readBacks_) {
            enqueueReadBack(readBack, *submission, enqueuedAny);
        }
        cl::CommandQueue& queue = queue_->clQueue();
        if (!enqueuedAny) {
            // Even an empty frame gets an event in `last`, so waitUntilCompleted and the queue's
            // finish have something to wait on.
            cl::Event marker;
            queue.enqueueMarkerWithWaitList(nullptr, &marker);
            submission->last = marker;
        }
        // Submits the enqueued commands without blocking; completion is reported later through the
        // Submission.
        queue.flush();
        submission->watch();
    } catch (const std::exception& e) {
        failCommit(e, enqueuedAny, *submission);
    }
    // The recorded work is dropped whether the commit succeeded or failed; the queue owns the
    // Submission from here until prune or finish sees it finished.
    dispatches_.clear();
    readBacks_.clear();
    queue_->track(std::move(submission));
}

std::shared_ptr<Submission> CommandBuffer::startSubmission() {
    // Setting submission_ below marks the buffer committed, which makes every later recording call
    // a no-op.
    encoding_ = false;
    auto submission = std::make_shared<Submission>();
    if (watch_) {
        // The watch ticket is started only when setWatch was called, using the queue pointer, its
        // device name, the description and the sample count.
        submission->watchTicket = FrameWatchdog::started(queue_.get(), queue_->deviceName(),
                                                         watch_->first, watch_->second);
    }
    submission->drawables = std::move(drawables_);
    submission->handlers = std::move(handlers_);
    submission_ = submission;
    return submission;
}

void CommandBuffer::checkReadBacks() const {
    for (const ReadBack& readBack : readBacks_) {
        // For example, a 64x32 region at (100, 0) on a 128x128 texture that contains() rejects
        // gives "read-back of 64x32 texels at (100, 0) lies outside the 128x128 image".
        if (!readBack.texture->contains(readBack.region)) {
            const ImageRegion& r = readBack.region;
            throw std::runtime_error(
                "read-back of " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                " texels at (" + std::to_string(r.x) + ", " + std::to_string(r.y) +
                ") lies outside the " + std::to_string(readBack.texture->width()) + "x" +
                std::to_string(readBack.texture->height()) + " image");
        }
    }
}

void CommandBuffer::enqueueDispatch(Dispatch& dispatch, Submission& submission, bool& enqueuedAny) {
    if (!dispatch.pipeline) {
        throw std::runtime_error("dispatch recorded without a compute pipeline");
    }
    cl::CommandQueue& queue = queue_->clQueue();
    cl::Kernel& kernel = dispatch.pipeline->kernel();
    // Buffers start after the highest bound texture index, not after the number of textures: with
    // textures at 0 and 2, textureArgs is 3 and buffer index 1 becomes argument 4.
    unsigned textureArgs = 0;
    for (auto& [index, texture] : dispatch.textures) {
        kernel.setArg(index, texture->image());
        textureArgs = std::max(textureArgs, index + 1);
    }
    for (auto& [index, binding] : dispatch.buffers) {
        // The copy runs from the offset to the buffer's end; setBuffer only keeps bindings whose
        // offset was below the length when bound.
        const std::size_t length = binding.buffer->length() - binding.offset;
        const auto* bytes =
            static_cast<const std::byte*>(binding.buffer->contents()) + binding.offset;
        // The frame keeps the values of this moment: they are copied to host memory the
        // submission owns and written from there ahead of the kernel (in-order queue).
        ParameterCopy copy = queue_->parameterCopy(length);
        std::copy(bytes, bytes + length, copy.bytes.begin());
        submission.parameterCopies.push_back(std::move(copy));
        const ParameterCopy& kept = submission.parameterCopies.back();
        // The write is non-blocking and reads from the copy that the Submission owns, so later
        // edits to the GpuBuffer do not reach this frame.
        queue.enqueueWriteBuffer(kept.buffer, CL_FALSE, 0, length, kept.bytes.data());
        enqueuedAny = true;
        kernel.setArg(textureArgs + index, kept.buffer);
    }
    const GridSize& g = dispatch.groups;
    const GridSize& t = dispatch.threads;
    const GridOrigin& o = dispatch.origin;
    // Flat grids use a 2D range. For example, 8x4 groups of 16x16 threads give a global range of
    // 128x64 and a local range of 16x16.
    const bool flat = t.depth == 1 && g.depth == 1 && o.z == 0;
    cl::NDRange global =
        flat ? cl::NDRange(g.width * t.width, g.height * t.height)
             : cl::NDRange(g.width * t.width, g.height * t.height, g.depth * t.depth);
    cl::NDRange local =
        flat ? cl::NDRange(t.width, t.height) : cl::NDRange(t.width, t.height, t.depth);
    // Without an origin the grid starts at 0 as it always has (no offset is passed).
    const bool offset = o.x != 0 || o.y != 0 || o.z != 0;
    cl::NDRange first = !offset ? cl::NullRange
                        : flat  ? cl::NDRange(o.x * t.width, o.y * t.height)
                                : cl::NDRange(o.x * t.width, o.y * t.height, o.z * t.depth);
    cl::Event event;
    // OpenCL captures the argument values at enqueue, so a later dispatch may rebind the same
    // kernel object with other arguments.
    queue.enqueueNDRangeKernel(kernel, first, global, local, nullptr, &event);
    enqueuedAny = true;
    submission.kernelEvents.push_back(event);
    // On the in-order queue, the last enqueued command's event marks the end of the frame.
    submission.last = event;
}

void CommandBuffer::enqueueReadBack(const ReadBack& readBack, Submission& submission,
                                    bool& enqueuedAny) {
    GpuTexture& texture = *readBack.texture;
    const ImageRegion& r = readBack.region;
    // Images are read as 2D, with z origin 0 and depth 1.
    const cl::array<cl::size_type, 3> origin{r.x, r.y, 0};
    const cl::array<cl::size_type, 3> region{r.width, r.height, 1};
    // The host memory holds the whole image: the region's rows are a whole row apart.
    const std::size_t rowPitch = texture.bytesPerPixel() * std::size_t(texture.width());
    std::byte* whole = readBack.drawable ? readBack.drawable->pixels() : readBack.destination;
    cl::Event event;
    queue_->clQueue().enqueueReadImage(texture.image(), CL_FALSE, origin, region, rowPitch, 0,
                                       whole + texture.byteOffset(r), nullptr, &event);
    enqueuedAny = true;
    submission.last = event;
}

void CommandBuffer::failCommit(const std::exception& error, bool enqueuedAny,
                               Submission& submission) {
    const auto* clErr = dynamic_cast<const cl::Error*>(&error);
    // OpenCL errors are rebuilt as ClError from the failing call and its code; any other exception
    // keeps its own message.
    commitError_ = clErr ? ClError(clErr->what(), clErr->err()).what() : error.what();
    if (enqueuedAny) {
        // Some work may still write into the drawables: let it end before reporting.
        try {
            // Errors while waiting are swallowed because the commit's error is already recorded.
            queue_->clQueue().finish();
        } catch (const cl::Error&) {
        }
    }
    // Runs the failure path on the committing thread, telling handlers and drawables through the
    // Submission.
    submission.complete(false, commitError_);
}

void CommandBuffer::waitUntilCompleted() {
    if (!submission_) {
        return;
    }
    if (submission_->last()) {
        try {
            // The event can complete before its completion callback has run, so the loop below
            // also waits for the Submission's finished flag.
            submission_->last.wait();
        } catch (const cl::Error&) {
        }
    }
    while (!submission_->finished()) {
        std::this_thread::yield();
    }
}

// Recording until commit, Committed while the work or its callback runs, then Completed or Error
// from the Submission.
CommandBuffer::Status CommandBuffer::status() const {
    if (!submission_) {
        return Status::Recording;
    }
    if (!submission_->finished()) {
        return Status::Committed;
    }
    return submission_->failed() ? Status::Error : Status::Completed;
}

std::string CommandBuffer::error() const {
    // A commit-time error takes precedence over any error the Submission reports later.
    if (!commitError_.empty()) {
        return commitError_;
    }
    return submission_ ? submission_->error() : std::string();
}

// --- ComputeEncoder: records into the owning command buffer ---

void ComputeEncoder::setComputePipelineState(std::shared_ptr<ComputePipeline> pipeline) {
    // The encoder writes into its owner's current_ bindings, which each dispatch then copies.
    owner_.current_.pipeline = std::move(pipeline);
}

void ComputeEncoder::setTexture(std::shared_ptr<GpuTexture> texture, unsigned index) {
    // A null texture unbinds that index.
    if (texture) {
        owner_.current_.textures[index] = std::move(texture);
    } else {
        owner_.current_.textures.erase(index);
    }
}

void ComputeEncoder::setBuffer(std::shared_ptr<GpuBuffer> buffer, std::size_t offset,
                               unsigned index) {
    // The offset must lie inside the buffer: offset 256 on a 256-byte buffer removes the binding
    // instead.
    if (buffer && offset < buffer->length()) {
        owner_.current_.buffers[index] = CommandBuffer::Binding{nullptr, std::move(buffer), offset};
    } else {
        owner_.current_.buffers.erase(index);
    }
}

void ComputeEncoder::dispatchThreadgroups(GridSize groups, GridSize threadsPerGroup) {
    dispatchThreadgroups(groups, threadsPerGroup, GridOrigin{});
}

void ComputeEncoder::dispatchThreadgroups(GridSize groups, GridSize threadsPerGroup,
                                          GridOrigin firstGroup) {
    // A zero dimension records nothing, whatever the thread counts are.
    if (groups.width == 0 || groups.height == 0 || groups.depth == 0) {
        return; // an empty grid runs nothing
    }
    // The bindings are copied by value, so later set calls do not change an already recorded
    // dispatch; buffer contents are only read at commit.
    CommandBuffer::Dispatch dispatch = owner_.current_;
    dispatch.groups = groups;
    dispatch.threads = threadsPerGroup;
    dispatch.origin = firstGroup;
    owner_.dispatches_.push_back(std::move(dispatch));
}

void ComputeEncoder::endEncoding() {
    // This only reopens the buffer to computeCommandEncoder, which hands back the same encoder
    // with fresh bindings.
    owner_.encoding_ = false;
}

} // namespace raymeter
