#pragma once

#include "platform/gpu/opencl.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace raymeter {

class CommandBuffer;
class Submission;
struct ParameterCopy;

// An in-order OpenCL queue with profiling. Work committed on it runs in commit order.
// Owns the bookkeeping of committed frames until their work and callbacks have finished.
class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
  public:
    CommandQueue(cl::Context context, cl::CommandQueue queue);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // A new, empty command buffer (never nullptr while the queue exists).
    std::unique_ptr<CommandBuffer> commandBuffer();

    // Committed frames whose work or completion callback has not finished yet.
    std::size_t inFlight();
    // Waits for all committed work and its callbacks.
    void finish();

    cl::CommandQueue& clQueue() { return queue_; }
    // The queue's device's name, read when the queue was made (for messages).
    const std::string& deviceName() const { return deviceName_; }
    const cl::Context& clContext() const { return context_; }

    // Used by CommandBuffer::commit: a parameter copy of `length` bytes that no frame in
    // flight uses (one a finished frame gave back, or a new one), and the committed frame.
    ParameterCopy parameterCopy(std::size_t length);
    void track(std::shared_ptr<Submission> submission);

    // How many device buffers parameter copies have needed so far: it stops growing once as
    // many frames are in flight as ever will be.
    std::size_t parameterBuffersCreated() const { return parameterBuffersCreated_; }

  private:
    void prune();
    void reclaim(Submission& submission);

    cl::Context context_;
    cl::CommandQueue queue_;
    std::string deviceName_;
    std::vector<std::shared_ptr<Submission>> inFlight_;
    std::vector<ParameterCopy> parameterPool_;
    std::size_t parameterBuffersCreated_ = 0;
};

} // namespace raymeter
