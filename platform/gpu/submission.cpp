/*
 * Reports how one committed frame ended. watch() hooks a callback on the last event, and that
 * callback passes success or the error to complete(). complete() gathers kernel profiling times,
 * ends the watchdog ticket and stores the error. It then notifies drawables and then handlers, and
 * releases finished_ last, so anyone who sees finished() also sees error_.
 */
#include "platform/gpu/submission.hpp"

#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/frame_watchdog.hpp"

namespace raymeter {

void Submission::watch() {
    // The callback receives this as a raw pointer, so the submission must stay alive until the
    // callback has run.
    last.setCallback(CL_COMPLETE, &Submission::onEvent, this);
}

void CL_CALLBACK Submission::onEvent(cl_event, cl_int status, void* userData) {
    auto* self = static_cast<Submission*>(userData);
    if (status < 0) {
        self->complete(false, ClError("command execution", status).what());
    } else {
        self->complete(true, {});
    }
}

bool Submission::plausible(cl_ulong deviceNs) const {
    // Some drivers (Mesa's rusticl) answer profiling queries with counters (0, 1, 2, 3 ns)
    // instead of times. From enqueue to the end of the kernel the device's clock must cover a
    // fair part of what the host saw pass between commit and completion.
    const auto hostNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - committedAt)
                            .count();
    // Example: if the host saw 2,000,000 ns pass, the device span must reach 20,000 ns, so
    // counter-like values such as 3 ns are refused. A non-positive host span is always accepted.
    return hostNs <= 0 || double(deviceNs) * 100.0 >= double(hostNs);
}

void Submission::complete(bool ok, const std::string& error) {
    FrameTiming timing;
    timing.ok = ok;
    timing.error = error;
    if (ok) {
        for (std::size_t i = 0; i < kernelEvents.size(); ++i) {
            cl_ulong queued = 0;
            cl_ulong start = 0;
            cl_ulong end = 0;
            cl_int q = clGetEventProfilingInfo(kernelEvents[i](), CL_PROFILING_COMMAND_QUEUED,
                                               sizeof queued, &queued, nullptr);
            cl_int a = clGetEventProfilingInfo(kernelEvents[i](), CL_PROFILING_COMMAND_START,
                                               sizeof start, &start, nullptr);
            cl_int b = clGetEventProfilingInfo(kernelEvents[i](), CL_PROFILING_COMMAND_END,
                                               sizeof end, &end, nullptr);
            // Only kernels whose times run queued <= start <= end and whose span is plausible are
            // counted.
            if (q != CL_SUCCESS || a != CL_SUCCESS || b != CL_SUCCESS || end < start ||
                start < queued || !plausible(end - queued)) {
                continue; // a device without usable profiling: timing stays zero
            }
            // The start time comes only from the first kernel. If that kernel is skipped,
            // kernelStartNs stays 0, while the end time and busy time still come from later
            // kernels.
            if (i == 0) {
                timing.kernelStartNs = start;
            }
            timing.kernelEndNs = end;
            timing.kernelBusyNs += end - start;
        }
    }
    FrameWatchdog::finished(watchTicket);
    error_ = error;
    failed_.store(!ok, std::memory_order_release);
    for (auto& drawable : drawables) {
        drawable->notifyPresented(ok);
    }
    for (auto& handler : handlers) {
        handler(timing);
    }
    finished_.store(true, std::memory_order_release);
}

std::string Submission::error() const {
    return finished() ? error_ : std::string();
}

} // namespace raymeter
