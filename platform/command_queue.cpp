/*
 * Wraps an OpenCL context and queue, hands out command buffers that hold a shared reference to it,
 * and keeps each submission in flight until it reports itself finished. finish, which the
 * destructor also runs, waits for the device and then for every tracked callback to end.
 */
#include "command_queue.hpp"

#include "command_buffer.hpp"
#include "submission.hpp"

#include <algorithm>
#include <thread>

namespace raymeter {

CommandQueue::CommandQueue(cl::Context context, cl::CommandQueue queue)
    : context_(std::move(context)), queue_(std::move(queue)) {}

// Waiting here keeps any completion callback from outliving the queue it reports to.
CommandQueue::~CommandQueue() {
    finish();
}

std::unique_ptr<CommandBuffer> CommandQueue::commandBuffer() {
    // Finished submissions are dropped whenever a buffer is made or the count is read, so the list
    // does not grow without bound.
    prune();
    return std::make_unique<CommandBuffer>(shared_from_this());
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
    for (auto& submission : inFlight_) {
        try {
            submission->last.wait();
        } catch (const cl::Error&) {
        }
        // The last event can complete before its callback has run, so finished() is polled until
        // the callback itself has ended.
        while (!submission->finished()) {
            std::this_thread::yield(); // the runtime may still be running the callback
        }
    }
    inFlight_.clear();
}

void CommandQueue::track(std::shared_ptr<Submission> submission) {
    inFlight_.push_back(std::move(submission));
}

void CommandQueue::prune() {
    std::erase_if(inFlight_, [](const std::shared_ptr<Submission>& s) { return s->finished(); });
}

} // namespace raymeter
