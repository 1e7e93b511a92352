/*
 * Turns the completion of a submission's last OpenCL event into a result. watch registers onEvent
 * for that event, and onEvent maps the event status. complete then gathers kernel timings, records
 * the outcome, and notifies drawables and handlers before it marks the submission finished.
 */
#include "submission.hpp"

#include "cl_error.hpp"
#include "drawable.hpp"

namespace raymeter {

void Submission::watch() {
    // this is passed as user data, so the Submission must stay alive until the callback has run.
    last.setCallback(CL_COMPLETE, &Submission::onEvent, this);
}

void CL_CALLBACK Submission::onEvent(cl_event, cl_int status, void* userData) {
    auto* self = static_cast<Submission*>(userData);
    // A negative execution status means the commands ended abnormally.
    if (status < 0) {
        self->complete(false, ClError("command execution", status).what());
    } else {
        self->complete(true, {});
    }
}

void Submission::complete(bool ok, const std::string& error) {
    FrameTiming timing;
    timing.ok = ok;
    timing.error = error;
    if (ok) {
        // The start comes from the first kernel event and the end from the last usable one, while
        // busy time sums each kernel's span. Spans 100..300 and 350..500 give start 100, end 500
        // and busy 350.
        for (std::size_t i = 0; i < kernelEvents.size(); ++i) {
            cl_ulong start = 0;
            cl_ulong end = 0;
            cl_int a = clGetEventProfilingInfo(kernelEvents[i](), CL_PROFILING_COMMAND_START,
                                               sizeof start, &start, nullptr);
            cl_int b = clGetEventProfilingInfo(kernelEvents[i](), CL_PROFILING_COMMAND_END,
                                               sizeof end, &end, nullptr);
            if (a != CL_SUCCESS || b != CL_SUCCESS || end < start) {
                continue; // a device without usable profiling: timing stays zero
            }
            if (i == 0) {
                timing.kernelStartNs = start;
            }
            timing.kernelEndNs = end;
            timing.kernelBusyNs += end - start;
        }
    }
    // The outcome is stored before the drawables and handlers run, and finished_ is set last.
    // error() therefore returns an empty string until everything has been notified.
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
