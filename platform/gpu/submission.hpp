#pragma once

#include "platform/gpu/frame_timing.hpp"
#include "platform/gpu/opencl.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace raymeter {

class Drawable;

// A device copy of one parameter buffer as a frame was committed with it, and the host bytes
// the copy is written from (they must outlive the write). Reused by later frames once the
// frame that used it has finished.
struct ParameterCopy {
    std::size_t length = 0;
    cl::Buffer buffer;
    std::vector<std::byte> bytes;
};

// What one committed command buffer keeps alive until its work and callback have finished:
// the parameter copies the kernels read, the drawables it presents, the completion handlers.
// The queue owns it; the OpenCL completion callback only reads it.
class Submission {
  public:
    std::vector<cl::Event> kernelEvents;
    cl::Event last;
    std::vector<ParameterCopy> parameterCopies;
    std::vector<std::shared_ptr<Drawable>> drawables;
    std::vector<FrameCompletedHandler> handlers;
    // When the frame was committed, to check the device's profiling times against.
    std::chrono::steady_clock::time_point committedAt = std::chrono::steady_clock::now();
    // The FrameWatchdog's ticket for the work, or 0.
    std::uint64_t watchTicket = 0;

    // Registers the completion callback on `last`. Throws cl::Error.
    void watch();
    // Tells handlers and drawables how the work ended and marks the submission finished.
    void complete(bool ok, const std::string& error);

    bool finished() const { return finished_.load(std::memory_order_acquire); }
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    std::string error() const;

  private:
    // Whether `deviceNs` from enqueue to the kernel's end can be a real time (see complete()).
    bool plausible(cl_ulong deviceNs) const;
    static void CL_CALLBACK onEvent(cl_event event, cl_int status, void* userData);

    std::atomic<bool> finished_{false};
    std::atomic<bool> failed_{false};
    std::string error_; // written before finished_ is released
};

} // namespace raymeter
