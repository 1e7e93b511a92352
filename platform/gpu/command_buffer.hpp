#pragma once

#include "platform/gpu/compute_encoder.hpp"
#include "platform/gpu/frame_timing.hpp"
#include "platform/gpu/gpu_texture.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace raymeter {

class CommandQueue;
class ComputePipeline;
class Drawable;
class GpuBuffer;
class Submission;

// The work of one frame: recorded dispatches, drawables to present, completion handlers.
// Nothing reaches the device before commit().
class CommandBuffer {
  public:
    enum class Status { Recording, Committed, Completed, Error };
    using CompletedHandler = FrameCompletedHandler;

    explicit CommandBuffer(std::shared_ptr<CommandQueue> queue);
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // The buffer's encoder (one per command buffer); nullptr once committed or while
    // another encoding is open.
    ComputeEncoder* computeCommandEncoder();
    // The drawable's image is read back and handed to its presented handler once this
    // buffer's work is done.
    void presentDrawable(std::shared_ptr<Drawable> drawable);
    // The same, reading back only `region` of the image, into its place in the drawable's
    // pixels (the whole image's layout); the texels outside it keep what they held.
    void presentDrawable(std::shared_ptr<Drawable> drawable, ImageRegion region);
    // Reads `region` of `texture` back once this buffer's dispatches are done, into its place in
    // `destination`: host memory laid out as the whole image (GpuTexture::byteOffset), so that
    // buffers on several devices can each fill their part of one host image. `destination`
    // must stay valid until the work has ended. A region outside the image fails the commit.
    void readBack(std::shared_ptr<GpuTexture> texture, ImageRegion region, std::byte* destination);
    // Runs once when the work has ended, on an OpenCL runtime thread (or on the committing
    // thread when the commit itself failed).
    void addCompletedHandler(CompletedHandler handler);

    // Times the work once committed (FrameWatchdog): `what` describes it for the message,
    // `samples` is its amount of work (path samples), which sets its time limit.
    void setWatch(std::string what, double samples);

    // Sends the recorded work to the queue without waiting for the device. Parameter buffers
    // are copied now: the frame keeps the values they hold at this moment. Failures do not
    // throw: the status becomes Error and the handlers and drawables are told.
    void commit();
    // Blocks until the committed work has ended (returns at once before a commit).
    void waitUntilCompleted();

    Status status() const;
    std::string error() const;

  private:
    friend class ComputeEncoder;
    struct Binding {
        std::shared_ptr<GpuTexture> texture;
        std::shared_ptr<GpuBuffer> buffer;
        std::size_t offset = 0;
    };
    struct Dispatch {
        std::shared_ptr<ComputePipeline> pipeline;
        std::map<unsigned, std::shared_ptr<GpuTexture>> textures;
        std::map<unsigned, Binding> buffers;
        GridSize groups;
        GridSize threads;
        GridOrigin origin;
    };
    // An image read back after the dispatches: into `destination`, or into the drawable's
    // pixels as they are at commit time.
    struct ReadBack {
        std::shared_ptr<GpuTexture> texture;
        ImageRegion region;
        std::byte* destination = nullptr;
        std::shared_ptr<Drawable> drawable;
    };

    // The steps of commit(). Each enqueue sets `enqueuedAny` once work is on the queue.
    std::shared_ptr<Submission> startSubmission();
    void checkReadBacks() const;
    void enqueueDispatch(Dispatch& dispatch, Submission& submission, bool& enqueuedAny);
    void enqueueReadBack(const ReadBack& readBack, Submission& submission, bool& enqueuedAny);
    void failCommit(const std::exception& error, bool enqueuedAny, Submission& submission);

    std::shared_ptr<CommandQueue> queue_;
    std::unique_ptr<ComputeEncoder> encoder_;
    bool encoding_ = false;
    bool encoded_ = false;
    Dispatch current_;
    std::vector<Dispatch> dispatches_;
    std::vector<std::shared_ptr<Drawable>> drawables_;
    std::vector<ReadBack> readBacks_;
    std::vector<CompletedHandler> handlers_;
    std::shared_ptr<Submission> submission_;
    std::string commitError_;
    std::optional<std::pair<std::string, double>> watch_;
};

} // namespace raymeter
