#pragma once

#include "platform/gpu/compute_encoder.hpp"
#include "platform/gpu/frame_timing.hpp"

#include <cstddef>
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
class GpuTexture;
class Submission;

// The work of one frame: recorded dispatches, drawables to present, completion handlers.
// Nothing reaches the device before commit().
class CommandBuffer {
  public:
    enum class Status { Recording, Committed, Completed, Error };
    using CompletedHandler = std::function<void(const FrameTiming&)>;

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
    };

    std::shared_ptr<CommandQueue> queue_;
    std::unique_ptr<ComputeEncoder> encoder_;
    bool encoding_ = false;
    bool encoded_ = false;
    Dispatch current_;
    std::vector<Dispatch> dispatches_;
    std::vector<std::shared_ptr<Drawable>> drawables_;
    std::vector<CompletedHandler> handlers_;
    std::shared_ptr<Submission> submission_;
    std::string commitError_;
    std::optional<std::pair<std::string, double>> watch_;
};

} // namespace raymeter
