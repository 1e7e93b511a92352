/*
 * Owns an in-order OpenCL queue, the Submissions of committed frames, and a pool of parameter
 * copies. Finished Submissions give their copies back to the pool when prune or finish removes
 * them, and parameterCopy hands out pooled copies by exact length.
 */
#include "platform/gpu/command_queue.hpp"

#include "platform/gpu/submission.hpp"

#include "platform/gpu/opencl.hpp"

#include <algorithm>
#include <thread>

namespace raymeter {

CommandQueue::CommandQueue(cl::Context context, cl::CommandQueue queue)
    : context_(std::move(context)), queue_(std::move(queue)) {
    cl_device_id device = nullptr;
    std::size_t size = 0;
    // Looks up the device name in two steps, first its size and then its value; if any step fails,
    // the name stays empty and becomes "the device" below.
    if (clGetCommandQueueInfo(queue_(), CL_QUEUE_DEVICE, sizeof device, &device, nullptr) ==
            CL_SUCCESS &&
        clGetDeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size) == CL_SUCCESS && size > 0) {
        std::string name(size, '\0');
        if (clGetDeviceInfo(device, CL_DEVICE_NAME, size, name.data(), nullptr) == CL_SUCCESS) {
            // The reported size includes the terminating NUL, which is cut off here.
            name.resize(name.find('\0'));
            deviceName_ = name;
        }
    }
    if (deviceName_.empty()) {
        deviceName_ = "the device";
    }
}

CommandQueue::~CommandQueue() {
    // Waits for every frame and its callback, so no callback runs after the queue is gone.
    finish();
}

std::size_t CommandQueue::inFlight() {
    prune();
    return inFlight_.size();
}

void CommandQueue::finish() {
    try {
        queue_.finish();
    } catch (const cl::Error&) {
        // A failed queue still ends its callbacks; wait for them below.
    }
    // Each frame's callback may still be running after its last event completes, so this spins on
    // finished before reclaiming the frame's copies.
    for (auto& submission : inFlight_) {
        try {
            submission->last.wait();
        } catch (const cl::Error&) {
        }
        while (!submission->finished()) {
            std::this_thread::yield(); // the runtime may still be running the callback
        }
        reclaim(*submission);
    }
    inFlight_.clear();
}

ParameterCopy CommandQueue::parameterCopy(std::size_t length) {
    // Only an exact length matches: a 64-byte request never takes a 128-byte copy, and a miss
    // creates a new device buffer and counts it.
    const auto pooled =
        std::find_if(parameterPool_.begin(), parameterPool_.end(),
                     [length](const ParameterCopy& c) { return c.length == length; });
    if (pooled != parameterPool_.end()) {
        ParameterCopy copy = std::move(*pooled);
        parameterPool_.erase(pooled);
        return copy;
    }
    ParameterCopy copy;
    copy.length = length;
    copy.buffer = cl::Buffer(context_, CL_MEM_READ_ONLY, length);
    copy.bytes.resize(length);
    ++parameterBuffersCreated_;
    return copy;
}

void CommandQueue::reclaim(Submission& submission) {
    for (ParameterCopy& copy : submission.parameterCopies) {
        parameterPool_.push_back(std::move(copy));
    }
    submission.parameterCopies.clear();
}

void CommandQueue::track(std::shared_ptr<Submission> submission) {
    inFlight_.push_back(std::move(submission));
}

void CommandQueue::prune() {
    // Frames that are still running stay in the list; finished ones give their copies back and are
    // dropped.
    std::erase_if(inFlight_, [this](const std::shared_ptr<Submission>& s) {
        if (!s->finished()) {
            return false;
        }
        reclaim(*s);
        return true;
    });
}

} // namespace raymeter
